/*
 * Turns each date field of a data set into seven calculated fields and fills them record by
 * record. BuildDateFields creates the fields and installs a handler, and on each record the
 * handler calls Calc, which finds the fields once and looks them up again when a check shows them
 * outdated. Calc then takes its values in one of two ways: worked out afresh with the current
 * locale, or, after FixCaptions, from captions taken once and a table of the days already met.
 * DateFieldsHandlerForPart builds a separate calculator of the second sort for each part, so the
 * parts share no mutable state.
 */
#include "engine/datefields.h"

#include "foundation/dataset.h"

#include <QLocale>

#include <algorithm>
#include <memory>
#include <vector>

namespace kv {

// The order must match the enum below, since both index TDateFieldSet::Derived. The prefix joins
// the date field's name, so a field Sold gets Year_Sold, Quarter_Sold and so on.
const std::array<TDateFieldKind, kDateFieldKindCount> kDateFieldKinds = {{
    {"Year_", ftInteger, 0, "Год"},
    {"Quarter_", ftString, 20, "Квартал"},
    {"Month_", ftString, 20, "Месяц"},
    {"Week_", ftInteger, 0, "Неделя"},
    {"DayOfWeek_", ftString, 20, "День недели"},
    {"DayofMonth_", ftInteger, 0, "День месяца"},
    {"DayAsString_", ftString, 20, "Дата"},
}};

namespace {

// Positions in kDateFieldKinds. An entry moved in one list alone would send values to the wrong
// field.
enum : size_t { kYear, kQuarter, kMonth, kWeek, kDayOfWeek, kDayOfMonth, kDayAsString };

} // namespace

bool TDateFieldCalculator::TResolved::Valid(const TDataSet& ds) const {
    // The order of the tests matters: the index is checked before Field(Index) is asked, and the
    // stored pointer is dereferenced only once it equals a field the data set holds now, so a
    // destroyed field is never touched. The name test catches a different field that came to lie
    // at the same address.
    return Index >= 0 && Index < ds.FieldCount() && ds.Field(Index) == Field &&
           Field->FieldName() == Name;
}

TDateFieldCalculator::TDateFieldCalculator(QStringList dateFieldNames)
    : FNames(std::move(dateFieldNames)) {}

TDateFieldCalculator::TResolved TDateFieldCalculator::resolve(const TDataSet& ds,
                                                              const QString& name) {
    TResolved r;
    r.Field = ds.FindField(name);
    if (r.Field) {
        // Keeps the field's own spelling, not the one asked for: the lookup ignores case, while
        // Valid compares names exactly.
        r.Name = r.Field->FieldName();
        r.Index = r.Field->Index();
    }
    return r;
}

bool TDateFieldCalculator::stale(const TDataSet& ds) const {
    // The size test catches a calculator that has not resolved anything yet, the pointer test one
    // that is handed another data set.
    if (FDataSet != &ds || FSets.size() != static_cast<size_t>(FNames.size()))
        return true;
    for (const TDateFieldSet& set : FSets) {
        if (set.Date.Field && !set.Date.Valid(ds))
            return true;
        // Fields that were not found do not count as stale, so a missing field costs no new search
        // on each record. One added later is noticed when something else forces a new lookup.
        for (const TResolved& r : set.Derived)
            if (r.Field && !r.Valid(ds))
                return true;
    }
    return false;
}

void TDateFieldCalculator::resolveAll(const TDataSet& ds) {
    FDataSet = &ds;
    FSets.assign(static_cast<size_t>(FNames.size()), {});
    for (qsizetype i = 0; i < FNames.size(); ++i) {
        TDateFieldSet& set = FSets[static_cast<size_t>(i)];
        set.Date = resolve(ds, FNames[i]);
        for (size_t k = 0; k < kDateFieldKinds.size(); ++k) {
            TResolved r = resolve(ds, QLatin1String(kDateFieldKinds[k].Prefix) + FNames[i]);
            // Only calculated fields take values while a record is calculated.
            if (r.Field && r.Field->Calculated())
                set.Derived[k] = r;
        }
    }
}

void TDateFieldCalculator::Calc(TDataSet& ds) {
    if (stale(ds))
        resolveAll(ds);
    for (TDateFieldSet& set : FSets) {
        if (!set.Date.Field || set.Date.Field->IsNull())
            continue;
        const QDate date = set.Date.Field->AsDateTime().date();
        if (!date.isValid())
            continue;
        // Only the fields that exist get values: a part's data set holds those its reader reads.
        if (FCaptions) {
            // The reference points into FDays and holds until the next dayValues call, which may
            // move that vector.
            const TDayValues& day = dayValues(date);
            for (size_t k = 0; k < kDateFieldKindCount; ++k)
                if (TField* f = set.Derived[k].Field)
                    f->SetValue(fixedValue(k, day));
        } else {
            for (size_t k = 0; k < kDateFieldKindCount; ++k)
                if (TField* f = set.Derived[k].Field) {
                    const QVariant value = freshValue(k, date);
                    if (value.isValid())
                        f->SetValue(value);
                }
        }
    }
}

const TDateFieldCalculator::TDayValues& TDateFieldCalculator::dayValues(const QDate& date) {
    const qint64 julian = date.toJulianDay();
    // Records in date order mostly repeat the day before them and end here, without touching the
    // slots.
    if (FLast && FLastDay == julian)
        return *FLast;
    // With no slots yet, any day at or after FFirstDay also fails the second test, so the first
    // call comes here too.
    if (julian < FFirstDay || julian - FFirstDay >= static_cast<qint64>(FDaySlots.size()))
        coverDay(julian);
    // Taken after coverDay, which may replace the whole slot vector.
    int32_t& slot = FDaySlots[static_cast<size_t>(julian - FFirstDay)];
    if (slot == 0) {
        TDayValues& day = FDays.emplace_back();
        day.Year = date.year();
        day.Month = date.month();
        day.Week = IsoWeek(date);
        day.DayOfWeek = date.dayOfWeek();
        day.DayOfMonth = date.day();
        day.DayAsString = DayAsStringCaption(date);
        // The size after the append is the new entry's index plus one, which keeps 0 free to mean
        // a day not met. The first day stored gets 1 and is read back as FDays[0].
        slot = static_cast<int32_t>(FDays.size());
    }
    FLastDay = julian;
    // Set on every path that gets here, because emplace_back may have moved FDays and left the old
    // pointer dangling.
    FLast = &FDays[static_cast<size_t>(slot - 1)];
    return *FLast;
}

// Widens the days kept to take Julian: by as many again as they span, so that a source of
// ever later (or earlier) days seldom widens them; past kKnownDays they start anew at Julian.
void TDateFieldCalculator::coverDay(qint64 julian) {
    // With 64 slots from day 1000, day 1070 gives first 1000 and end 1135, so 135 slots; day 990
    // gives first 926 and end 1064, so 138 slots.
    const auto span = static_cast<qint64>(FDaySlots.size());
    qint64 first = julian;
    qint64 end = julian + 1;
    if (span > 0) {
        first =
            julian < FFirstDay ? std::max(julian - span, FFirstDay + span - kKnownDays) : FFirstDay;
        end = julian < FFirstDay ? FFirstDay + span
                                 : std::min(julian + 1 + span, FFirstDay + kKnownDays);
    }
    // The limits above cap the width at kKnownDays, so a day too far off falls outside them and
    // starts the table anew. From 64 slots at day 1000, day 20000 lies past the capped end 17384,
    // and the new table covers 19968 to 20031.
    if (span == 0 || end - first > kKnownDays || julian < first || julian >= end) {
        FDays.clear();
        FDaySlots.assign(64, 0);
        FFirstDay = julian - 32;
        // FLast pointed into the FDays just cleared.
        FLast = nullptr;
        return;
    }
    std::vector<int32_t> wider(static_cast<size_t>(end - first), 0);
    // The shift keeps each slot on its own day: going from first day 1000 to 926, old slot 0 lands
    // at 74. FDays is untouched, so slot numbers and FLast stay valid.
    std::copy(FDaySlots.begin(), FDaySlots.end(), wider.begin() + (FFirstDay - first));
    FDaySlots = std::move(wider);
    FFirstDay = first;
}

QVariant TDateFieldCalculator::fixedValue(size_t kind, const TDayValues& day) const {
    const TCaptions& c = *FCaptions;
    switch (kind) {
    case kYear:
        return day.Year;
    case kQuarter:
        // Month 5 gives (5 - 1) / 3 = 1, the second quarter. Calc passes valid dates only, which
        // keeps these indexes in range.
        return c.Quarters[static_cast<size_t>((day.Month - 1) / 3)];
    case kMonth:
        return c.Months[static_cast<size_t>(day.Month - 1)];
    case kWeek:
        return day.Week;
    case kDayOfWeek:
        return c.Days[static_cast<size_t>(day.DayOfWeek - 1)];
    case kDayOfMonth:
        return day.DayOfMonth;
    default:
        return day.DayAsString;
    }
}

QVariant TDateFieldCalculator::freshValue(size_t kind, const QDate& date) {
    switch (kind) {
    case kYear:
        return date.year();
    case kQuarter: {
        // A month outside 1..12 leaves the quarter unset.
        const QString quarter = QuarterCaption(date.month());
        return quarter.isNull() ? QVariant() : QVariant(quarter);
    }
    case kMonth:
        return MonthCaption(date);
    case kWeek:
        return IsoWeek(date);
    case kDayOfWeek:
        return DayOfWeekCaption(date);
    case kDayOfMonth:
        return date.day();
    default:
        return DayAsStringCaption(date);
    }
}

void TDateFieldCalculator::FixCaptions() {
    TCaptions captions;
    // Asks for months 1, 4, 7 and 10, the first of each quarter.
    for (int q = 0; q < 4; ++q)
        captions.Quarters[static_cast<size_t>(q)] = QuarterCaption(3 * q + 1);
    // Any day of the month and of the week names it.
    for (int m = 1; m <= 12; ++m)
        captions.Months[static_cast<size_t>(m - 1)] = MonthCaption(QDate(2001, m, 1));
    // 1 January 2001 was a Monday.
    for (int d = 1; d <= 7; ++d)
        captions.Days[static_cast<size_t>(d - 1)] = DayOfWeekCaption(QDate(2001, 1, d));
    FCaptions = std::move(captions);
    // Slots, days and FLast refer to one another, so they are dropped together.
    FDays.clear();
    FDaySlots.clear();
    FLast = nullptr;
}

std::function<void(TDataSet&)> DateFieldsHandlerForPart(const TDataSet& wholeSet) {
    // target matches only a handler stored directly as TDateFieldsHandler; one wrapped in a lambda
    // yields null and so an empty result.
    const auto* handler = wholeSet.OnCalcFields.target<TDateFieldsHandler>();
    if (!handler || !handler->Calculator)
        return {};
    // Only the names are copied. The new calculator finds the fields of its own part's data set on
    // its first Calc.
    auto calculator = std::make_shared<TDateFieldCalculator>(handler->Calculator->Names());
    calculator->FixCaptions();
    return TDateFieldsHandler{std::move(calculator)};
}

bool IsDateFieldType(TFieldType type) {
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

QStringList BuildDateFields(TDataSet& dataSet) {
    const bool wasOpen = dataSet.Active();
    QStringList names;
    try {
        dataSet.UpdateFieldDefs();
        dataSet.Close();
        const TFieldDefs& defs = dataSet.FieldDefs();
        for (int i = 0; i < defs.Count(); ++i)
            if (IsDateFieldType(defs[i].DataType))
                names.append(defs[i].Name);
        // Done before the calculated fields are added, as those would make the count non-zero.
        if (dataSet.FieldCount() == 0)
            for (int i = 0; i < defs.Count(); ++i)
                if (!dataSet.FindField(defs[i].Name)) // a source may repeat a column name
                    dataSet.CreateField(defs[i]);
        for (const QString& name : names)
            for (const TDateFieldKind& kind : kDateFieldKinds) {
                const QString fieldName = QLatin1String(kind.Prefix) + name;
                if (!dataSet.FindField(fieldName))
                    dataSet.AddCalculatedField(fieldName, kind.Type, kind.Size,
                                               QString::fromUtf8(kind.DisplayLabel));
            }
        // Without date fields, a handler that is already set stays in place.
        if (!names.isEmpty()) {
            dataSet.OnCalcFields =
                TDateFieldsHandler{std::make_shared<TDateFieldCalculator>(names)};
        }
    } catch (...) {
        if (wasOpen && !dataSet.Active()) {
            try {
                dataSet.Open();
            } catch (...) {
                // The first error is the one to report.
            }
        }
        // Rethrows the first error, since the inner catch has ended by now and the outer exception
        // is current again.
        throw;
    }
    // Reopens after the fields and the handler are in place. It stands outside the try, so a
    // failure here goes straight to the caller without a second attempt to open.
    if (wasOpen)
        dataSet.Open();
    return names;
}

void CalcDateFields(TDataSet& dataSet, const QStringList& dateFieldNames) {
    // The temporary calculator looks the fields up on each call and has no fixed captions, so the
    // locale of the moment applies.
    TDateFieldCalculator(dateFieldNames).Calc(dataSet);
}

QString QuarterCaption(int month) {
    static const char* const kQuarters[] = {"I квартал", "II квартал", "III квартал", "IV квартал"};
    if (month < 1 || month > 12)
        return {};
    // Months 4 to 6 give index 1, "II квартал".
    return QString::fromUtf8(kQuarters[(month - 1) / 3]);
}

QString MonthCaption(const QDate& date) {
    QString name = QLocale().standaloneMonthName(date.month(), QLocale::LongFormat);
    // An empty name has no first letter to change.
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

QString DayOfWeekCaption(const QDate& date) {
    return QLocale().standaloneDayName(date.dayOfWeek(), QLocale::LongFormat);
}

QString DayAsStringCaption(const QDate& date) {
    // Upper-case MM is the month in Qt's format: 5 March 2021 gives 05.03.2021.
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

int IsoWeek(const QDate& date) {
    // The week's year can differ from the calendar year: 1 January 2021 gets week 53 here, while
    // its Year_ field holds 2021.
    return date.weekNumber();
}

} // namespace kv
