/*
 * Drives a TDataSet descendant over a few in-memory rows and checks what its callers see: field
 * definitions, cursor moves, typed reads, calculated fields, bookmarks, filtering and change
 * events. The source can do no more than rewind and step forward, so the backward moves, jumps and
 * counting tested here are built by the base class on those two steps. Most tests share one
 * three-row table whose null cells carry many of the checks. Field pointers are taken once and
 * read again after each move, because a field reads the current record instead of holding a value.
 */
#include "foundation/dataset.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <vector>

using namespace kv;

namespace {

// A source over rows of variants (an invalid variant is null) that counts how it is driven.
class TRowsDataSet : public TDataSet {
public:
    TRowsDataSet(std::vector<TFieldDef> defs, std::vector<std::vector<QVariant>> rows)
        : FDefs(std::move(defs)), FRows(std::move(rows)) {}
    // Close has to run here: once the base destructor starts, virtual calls no longer reach this
    // class, and FDefs and FRows are already destroyed.
    ~TRowsDataSet() override { Close(); }

    // Lets a test tell a fresh build of the definitions from a reuse of those already built.
    int InitCalls = 0;
    int Rewinds = 0;

protected:
    // Definitions go in column order, and the cell readers below index a row by that same
    // position, so each row needs one cell per definition.
    void InternalInitFieldDefs(TFieldDefs& defs) override {
        ++InitCalls;
        for (const TFieldDef& d : FDefs)
            defs.Add(d.Name, d.DataType, d.Size);
    }
    // The position starts before the first row, so the first InternalNext lands on row 0.
    void InternalOpen() override { FPos = -1; }
    void InternalClose() override {}
    void InternalRewind() override {
        ++Rewinds;
        FPos = -1;
    }
    bool InternalNext() override {
        // With three rows and FPos at 2, 2 + 1 >= 3 ends the walk and leaves FPos on the last row,
        // which stays readable. With no rows, 0 >= 0 ends it at once and FPos stays -1.
        if (FPos + 1 >= static_cast<int64_t>(FRows.size()))
            return false;
        ++FPos;
        return true;
    }
    // Needs an InternalNext that returned true first, as FPos of -1 names no row. The number is a
    // zero-based index into the row.
    bool FieldIsNull(int no) const override { return !FRows[FPos][no].isValid(); }
    QVariant FieldValue(int no) const override { return FRows[FPos][no]; }

private:
    std::vector<TFieldDef> FDefs;
    std::vector<std::vector<QVariant>> FRows;
    int64_t FPos = -1;
};

// The nulls are placed on purpose: South lacks Qty, and the third row has nothing but Qty. Big
// holds 2^40 = 1099511627776 in the first row, which a 32-bit integer cannot take.
std::unique_ptr<TRowsDataSet> sales() {
    return std::make_unique<TRowsDataSet>(
        std::vector<TFieldDef>{{"Region", ftWideString, 20},
                               {"Qty", ftInteger},
                               {"Amount", ftFloat},
                               {"Day", ftDate},
                               {"Big", ftLargeint}},
        std::vector<std::vector<QVariant>>{{"North", 3, 1.5, QDate(2021, 1, 1), qlonglong(1) << 40},
                                           {"South", QVariant(), 2.25, QDate(2024, 5, 15), 7},
                                           {QVariant(), 5, QVariant(), QVariant(), QVariant()}});
}

// Walks the whole set from First, so the result does not depend on where the cursor stood, and
// leaves the cursor at Eof. Null becomes "<null>" because AsString gives an empty string for it,
// which would look like empty text.
std::vector<QString> column(TDataSet& ds, const QString& name) {
    std::vector<QString> values;
    TField* field = ds.FieldByName(name);
    for (ds.First(); !ds.Eof(); ds.Next())
        values.push_back(field->IsNull() ? QStringLiteral("<null>") : field->AsString());
    return values;
}

} // namespace

TEST(DataSet, DefinitionsBeforeOpenAndDefaultFieldsWhileOpen) {
    auto ds = sales();
    ds->UpdateFieldDefs();
    ds->UpdateFieldDefs();
    // The second UpdateFieldDefs must reuse the definitions instead of asking the source again.
    EXPECT_EQ(ds->InitCalls, 1);
    ASSERT_EQ(ds->FieldDefs().Count(), 5);
    EXPECT_EQ(ds->FieldDefs()[3].DataType, ftDate);
    // Lookup ignores case, and the index is zero-based: Qty is the second column.
    EXPECT_EQ(ds->FieldDefs().IndexOf("qty"), 1);
    // Definitions alone create no fields; Open does that when none were created by hand.
    EXPECT_EQ(ds->FieldCount(), 0);

    ds->Open();
    EXPECT_TRUE(ds->Active());
    ASSERT_EQ(ds->FieldCount(), 5);
    TField* qty = ds->FindField("QTY");
    ASSERT_NE(qty, nullptr);
    EXPECT_EQ(qty->FieldName(), "Qty");
    // FieldNo counts from 1, unlike the index from IndexOf, which is 1 for the same column.
    EXPECT_EQ(qty->FieldNo(), 2);
    EXPECT_EQ(qty->FieldKind(), fkData);
    // The two lookups differ in how they fail: FindField returns null, FieldByName raises.
    EXPECT_EQ(ds->FindField("missing"), nullptr);
    EXPECT_THROW(ds->FieldByName("missing"), EDatabaseError);

    ds->Close();
    // Fields made by Open go away with Close, so qty is no longer a field of this data set.
    EXPECT_EQ(ds->FieldCount(), 0);
    EXPECT_FALSE(ds->Active());
}

TEST(DataSet, CursorMovesLikeTheLayer) {
    auto ds = sales();
    ds->Open();
    EXPECT_TRUE(ds->Bof());
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(ds->RecNo(), 1) << "counting must not move the cursor";

    ds->Next();
    ds->Next();
    EXPECT_EQ(ds->RecNo(), 3);
    ds->Next();
    // Arriving at record 3 does not set Eof; it takes one more Next. Otherwise the loop in
    // column() would drop the last row.
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 3) << "Next at the last record stays there";
    EXPECT_EQ(ds->FieldByName("Qty")->AsInteger(), 5);

    // Prior from Eof goes to record 2, not back to record 3, since the cursor had stayed on the
    // last record.
    ds->Prior();
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(ds->FieldByName("Region")->AsString(), "South");
    ds->Prior();
    // The first Prior reaches record 1, and this one, with nowhere to go, sets Bof.
    ds->Prior();
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(ds->FieldByName("Region")->AsString(), "North");

    ds->Last();
    // Unlike a Next that arrives at record 3, Last sets Eof at once.
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 3);
    ds->SetRecNo(2);
    EXPECT_EQ(ds->FieldByName("Region")->AsString(), "South");
    ds->SetRecNo(9);
    EXPECT_EQ(ds->RecNo(), 2) << "numbers outside 1..RecordCount are ignored";

    EXPECT_EQ(column(*ds, "Region"), (std::vector<QString>{"North", "South", "<null>"}));

    // An empty set is at both ends at once and has record number 0. Its fields read as null
    // without asking the source, where FPos of -1 would index no row.
    TRowsDataSet empty({{"A", ftInteger}}, {});
    empty.Open();
    EXPECT_TRUE(empty.Eof());
    EXPECT_TRUE(empty.Bof());
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.RecNo(), 0);
    EXPECT_TRUE(empty.Field(0)->IsNull());
}

TEST(DataSet, TypedGettersConvertAndNullsReadAsDefaults) {
    // The Russian locale gives the decimal comma and the dd.MM.yyyy date that the DisplayText
    // checks expect.
    QLocale::setDefault(QLocale(QLocale::Russian));
    auto ds = sales();
    ds->Open();
    TField* region = ds->Field(0);
    TField* qty = ds->Field(1);
    TField* amount = ds->Field(2);
    TField* day = ds->Field(3);
    TField* big = ds->Field(4);

    EXPECT_EQ(amount->DisplayText(), "1,5");
    // AsInteger rounds instead of truncating: 1.5 gives 2.
    EXPECT_EQ(amount->AsInteger(), 2);
    EXPECT_EQ(qty->AsFloat(), 3.0);
    EXPECT_EQ(day->AsDateTime().date(), QDate(2021, 1, 1));
    // A date reads as days since 1899-12-30, so 2021-01-01 is 44197.
    EXPECT_EQ(day->AsFloat(), 44197.0);
    EXPECT_EQ(day->DisplayText(), "01.01.2021");
    EXPECT_EQ(day->Value().toDate(), QDate(2021, 1, 1));
    EXPECT_EQ(big->AsLargeInt(), int64_t(1) << 40);
    // 2^40 does not fit an int, and the getter raises instead of cutting off the high bits.
    EXPECT_THROW(big->AsInteger(), EDatabaseError);
    EXPECT_THROW(region->AsInteger(), EDatabaseError);
    EXPECT_EQ(big->Value().typeId(), QMetaType::LongLong);
    EXPECT_EQ(qty->Value().typeId(), QMetaType::Int);

    ds->Next();
    // A null number reads as 0 and as empty text, so a caller that must tell null from zero needs
    // IsNull or an invalid Value.
    EXPECT_TRUE(qty->IsNull());
    EXPECT_EQ(qty->AsInteger(), 0);
    EXPECT_EQ(qty->AsString(), "");
    EXPECT_FALSE(qty->Value().isValid());

    ds->Next();
    EXPECT_TRUE(region->IsNull());
    EXPECT_EQ(region->AsString(), "");
    EXPECT_FALSE(day->AsDateTime().isValid());
    // The 0.0 read from a null date is also the day number of 1899-12-30, so the number alone
    // cannot show that the date is missing.
    EXPECT_EQ(day->AsFloat(), 0.0);

    // The handler replaces the text of both getters, even on this record where Region is null; the
    // flag tells it which getter is asking.
    region->OnGetText = [](const TField& f, QString& text, bool display) {
        text = (display ? "shown:" : "text:") + f.FieldName();
    };
    EXPECT_EQ(region->DisplayText(), "shown:Region");
    EXPECT_EQ(region->AsString(), "text:Region");
    // The default locale is process-wide, so it is set to C to keep Russian separators out of the
    // tests that follow.
    QLocale::setDefault(QLocale::c());
}

TEST(DataSet, DayNumbersMatchTheLayer) {
    EXPECT_EQ(DateTimeToDays(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    // 1900-01-01 is two days after day zero and 18:00 is three quarters of a day, hence 2.75.
    EXPECT_EQ(DateTimeToDays(QDateTime(QDate(1900, 1, 1), QTime(18, 0))), 2.75);
    // Before day zero the time still adds to the magnitude: one day back and 6 hours give -1.25,
    // not -0.75.
    EXPECT_EQ(DateTimeToDays(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    for (double d : {0.0, 2.75, -1.25, 45000.5})
        EXPECT_EQ(DateTimeToDays(DaysToDateTime(d)), d) << d;
}

TEST(DataSet, CalculatedFieldsAreFilledForEveryRecord) {
    auto ds = sales();
    // Fields created before Open replace the default set, so Qty, Amount and Big get no field
    // here.
    TField* region = ds->CreateField({"Region", ftWideString, 20});
    TField* day = ds->CreateField({"Day", ftDate});
    TField* year = ds->AddCalculatedField("Year_Day", ftInteger, 0, "Год");
    TField* label = ds->AddCalculatedField("Label", ftWideString, 40);
    EXPECT_THROW(ds->AddCalculatedField("year_day", ftInteger), EDatabaseError);
    int calls = 0;
    // The handler leaves Year_Day unset when Day is null. The third record must then show
    // "<null>", not the 2024 of the record before, so calculated values have to be cleared for
    // each record.
    ds->OnCalcFields = [&](TDataSet& sender) {
        ++calls;
        EXPECT_EQ(sender.State(), dsCalcFields);
        if (!day->IsNull())
            year->SetAsInteger(day->AsDateTime().date().year());
        label->SetAsString(region->AsString() + "!");
        EXPECT_THROW(region->SetAsString("x"), EDatabaseError) << "data fields stay read-only";
    };
    ds->Open();
    ASSERT_EQ(ds->FieldCount(), 4) << "persistent fields only, in creation order";
    EXPECT_EQ(year->FieldKind(), fkCalculated);
    EXPECT_EQ(year->DisplayName(), "Год");
    EXPECT_EQ(column(*ds, "Year_Day"), (std::vector<QString>{"2021", "2024", "<null>"}));
    EXPECT_EQ(column(*ds, "Label"), (std::vector<QString>{"North!", "South!", "!"}));
    // Two passes over three records need at least six calls. It is a lower bound, as Open and the
    // rewinds may calculate too.
    EXPECT_GE(calls, 6);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_THROW(year->SetAsInteger(1), EDatabaseError) << "not outside the handler";

    ds->Close();
    EXPECT_EQ(ds->FieldCount(), 4) << "persistent fields survive closing";
    EXPECT_EQ(ds->FindField("Year_Day"), year);

    // A handler that raises leaves the data set usable.
    ds->OnCalcFields = [](TDataSet&) { throw EDatabaseError("boom"); };
    // Open already calculates the first record, so the handler's error comes out of Open and the
    // data set must end up closed.
    EXPECT_THROW(ds->Open(), EDatabaseError);
    EXPECT_FALSE(ds->Active());
    ds->OnCalcFields = nullptr;
    ds->Open();
    // With no handler the calculated field is null and shows nothing left from the earlier run.
    EXPECT_TRUE(year->IsNull());
}

TEST(DataSet, PersistentFieldsMustMatchTheSource) {
    auto missing = sales();
    missing->CreateField({"Nope", ftInteger});
    EXPECT_THROW(missing->Open(), EDatabaseError);
    EXPECT_FALSE(missing->Active());

    auto mismatch = sales();
    // Region exists, but the source declares it ftWideString, so a matching name is not enough.
    mismatch->CreateField({"Region", ftInteger});
    EXPECT_THROW(mismatch->Open(), EDatabaseError);

    auto open = sales();
    open->Open();
    EXPECT_THROW(open->AddCalculatedField("X", ftInteger), EDatabaseError);
}

TEST(DataSet, BookmarksReturnToTheirRecord) {
    auto ds = sales();
    ds->Open();
    ds->Next();
    const TBookmark second = ds->GetBookmark();
    ds->Last();
    const TBookmark third = ds->GetBookmark();
    EXPECT_TRUE(ds->BookmarkValid(second));
    EXPECT_LT(ds->CompareBookmarks(second, third), 0);
    EXPECT_GT(ds->CompareBookmarks(third, second), 0);
    EXPECT_EQ(ds->CompareBookmarks(second, second), 0);
    // An empty bookmark sorts before a real one, and two empty ones compare as equal.
    EXPECT_LT(ds->CompareBookmarks(TBookmark(), second), 0);
    EXPECT_EQ(ds->CompareBookmarks(TBookmark(), TBookmark()), 0);

    ds->GotoBookmark(second);
    EXPECT_EQ(ds->FieldByName("Region")->AsString(), "South");
    EXPECT_FALSE(ds->Eof());
    EXPECT_FALSE(ds->BookmarkValid(TBookmark("xyz")));
    EXPECT_THROW(ds->GotoBookmark(TBookmark()), EDatabaseError);
    // The failed jump must leave the cursor where it was.
    EXPECT_EQ(ds->FieldByName("Region")->AsString(), "South");
}

TEST(DataSet, FilterSkipsRejectedRecords) {
    auto ds = sales();
    ds->OnFilterRecord = [](TDataSet& sender, bool& accept) {
        EXPECT_EQ(sender.State(), dsFilter);
        // While the filter runs, fields read the record under test. South has a null Qty and is
        // rejected; the third row passes with Qty 5 although its Region is null.
        accept = !sender.FieldByName("Qty")->IsNull();
    };
    ds->Open();
    ds->SetFiltered(true);
    EXPECT_EQ(column(*ds, "Region"), (std::vector<QString>{"North", "<null>"}));
    EXPECT_EQ(ds->RecordCount(), 3) << "the filter does not change the count";
    ds->Last();
    // Prior applies the filter as well, going from the third row over South to North.
    ds->Prior();
    EXPECT_EQ(ds->FieldByName("Region")->AsString(), "North");
    ds->Prior();
    EXPECT_TRUE(ds->Bof());

    ds->OnFilterRecord = [](TDataSet&, bool& accept) { accept = false; };
    // The new handler takes effect on this move, and rejecting each record makes the set count as
    // empty.
    ds->First();
    EXPECT_TRUE(ds->IsEmpty());
}

TEST(DataSet, ControlsHearOfChangesOnlyWhenEnabled) {
    auto ds = sales();
    int events = 0;
    ds->OnDataEvent = [&](TDataSet&) { ++events; };
    ds->Open();
    // The number of events raised by Open is left open, so the later checks compare with this
    // baseline.
    const int afterOpen = events;
    EXPECT_GT(afterOpen, 0);
    ds->DisableControls();
    // Disabling nests: two calls need two EnableControls. The first of those raises nothing, and
    // the last raises one event that stands for the whole loop.
    ds->DisableControls();
    for (ds->First(); !ds->Eof(); ds->Next()) {
    }
    EXPECT_TRUE(ds->ControlsDisabled());
    EXPECT_EQ(events, afterOpen);
    ds->EnableControls();
    EXPECT_EQ(events, afterOpen);
    ds->EnableControls();
    EXPECT_EQ(events, afterOpen + 1);
    EXPECT_FALSE(ds->ControlsDisabled());
}

TEST(DataSet, ReadOnlySourcesRefuseEditing) {
    auto ds = sales();
    EXPECT_THROW(ds->First(), EDatabaseError) << "closed";
    ds->Open();
    EXPECT_THROW(ds->Edit(), EDatabaseError);
    EXPECT_THROW(ds->Append(), EDatabaseError);
    EXPECT_THROW(ds->Delete(), EDatabaseError);
    EXPECT_THROW(ds->Post(), EDatabaseError);
    EXPECT_THROW(ds->Field(0)->SetAsString("x"), EDatabaseError);
    // The refused calls must not leave the data set in an editing state.
    EXPECT_EQ(ds->State(), dsBrowse);
}
