// The viewer's cube without its window: cube files with their description, the data-set slot,
// date-derived fields, dimension tables of a host, captions.
#include "support/viewerfixture.h"

#include "engine/datefields.h"
#include "foundation/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace cs;
using namespace cs::test;
using namespace kv;
using kv::test::TTestTable;

namespace {

// Each test gets its own inactive cube and a fake user interface that records messages and file
// requests and hands out the answers prepared in FileAnswers.
class CsCubeTest : public ::testing::Test {
protected:
    TFakeUi ui;
    // Must stay below ui: members are constructed in order of declaration and destroyed in
    // reverse, so ui exists before the cube's constructor takes it and is still there when the
    // cube goes.
    TcsCube cube{ui};
    TFiles files;
};

TEST_F(CsCubeTest, SavedCubeLoadsBackWithItsDescription) {
    ASSERT_TRUE(cube.LoadCubeFromFile(files.SalesCube("a.cub", "Продажи за май")));
    EXPECT_TRUE(cube.Active());
    EXPECT_EQ(cube.CubeDescription(), "Продажи за май");
    cube.SetCubeDescription(QStringLiteral("Новое описание\nвторая строка"));
    const QString saved = files.Path("b.cub");
    ASSERT_TRUE(cube.SaveCubeToFile(saved));

    // A second cube with its own ui reads the file, so nothing can be carried over from the first
    // cube in memory.
    TFakeUi ui2;
    TcsCube again(ui2);
    ASSERT_TRUE(again.LoadCubeFromFile(saved));
    EXPECT_EQ(again.CubeDescription(), "Новое описание\nвторая строка");
    EXPECT_EQ(MemberCaptions(again, 0), MemberCaptions(cube, 0));
    EXPECT_EQ(again.FactTable().Count(), cube.FactTable().Count());
    // The description is the file's caller data as UTF-16 text, as the engine reads it.
    EXPECT_EQ(TCustomKorvane::LoadUserDataWFromFile(saved), "Новое описание\nвторая строка");
    EXPECT_TRUE(ui.Messages.empty());
}

TEST_F(CsCubeTest, FileWithoutCallerDataGivesAnEmptyDescription) {
    auto facts = kv::test::MakeSalesFacts();
    auto cities = kv::test::MakeCityTable();
    // The plain engine class writes this file without a description, unlike the files that come
    // from SalesCube.
    TCustomKorvane plain;
    kv::test::BuildSalesCube(plain, *facts, *cities);
    plain.SaveToFile(files.Path("plain.cub"));
    // The old text is set first so that the empty description can only come from the load.
    cube.SetCubeDescription(QStringLiteral("старое"));
    ASSERT_TRUE(cube.LoadCubeFromFile(files.Path("plain.cub")));
    EXPECT_EQ(cube.CubeDescription(), QString());
}

TEST_F(CsCubeTest, FailedLoadsLeaveTheCubeAsItWas) {
    ASSERT_TRUE(cube.LoadCubeFromFile(files.SalesCube("a.cub", "до")));
    // Taken after a good load; the failing loads below must leave these captions, the description
    // and the active state as they are.
    const QStringList before = MemberCaptions(cube, 0);
    auto source = kv::test::MakeSalesFacts();

    struct Case {
        QString File;
        QString Message;
    } cases[] = {
        {files.Path("missing.cub"),
         "error: Ошибка при попытке открыть файл " + files.Path("missing.cub")},
        {files.DamagedCube("half.cub"), "error: Ошибка при попытке загрузить файл " +
                                            files.Path("half.cub") + "\n" +
                                            GetMessageText(kvInvalidStreamFormat)},
        {files.Path("folder.cub"),
         "error: Ошибка при попытке открыть файл " + files.Path("folder.cub")},
    };
    // The case table holds only the path, so the folder can be made after it. A folder under a
    // cube's name fails at opening and gets the message for opening, while the damaged cube opens
    // and fails at loading.
    QDir().mkpath(files.Path("folder.cub"));
    files.Write("text.cub", "not a cube at all");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        // Without this the messages of earlier cases would add up and the comparison with a single
        // text would fail.
        ui.Messages.clear();
        EXPECT_FALSE(cube.LoadCubeFromFile(c.File));
        ASSERT_EQ(ui.MessageTexts(), QStringList{c.Message});
        EXPECT_TRUE(cube.Active());
        EXPECT_EQ(MemberCaptions(cube, 0), before);
        EXPECT_EQ(cube.CubeDescription(), "до");
    }
    ui.Messages.clear();
    EXPECT_FALSE(cube.LoadCubeFromFile(files.Path("text.cub")));
    ASSERT_EQ(ui.Messages.size(), 1u);
    // Checked apart from the table because only the start of this message is compared; the reason
    // after the line break is left open.
    EXPECT_TRUE(ui.Messages[0].Text.startsWith("Ошибка при попытке загрузить файл " +
                                               files.Path("text.cub") + "\n"));
    EXPECT_TRUE(cube.Active());
}

TEST_F(CsCubeTest, FailedLoadKeepsTheAttachedSourceAndALoadedOneParksIt) {
    auto facts = kv::test::MakeSalesFacts();
    cube.SetDataSet(facts.get());
    // The source is given up only once a load has succeeded, so after a failure it is still
    // attached and nothing is parked.
    EXPECT_FALSE(cube.LoadCubeFromFile(files.DamagedCube("half.cub")));
    EXPECT_EQ(cube.DataSet(), facts.get());
    EXPECT_EQ(cube.OldDataSet(), nullptr);

    ASSERT_TRUE(cube.LoadCubeFromFile(files.SalesCube("a.cub", "")));
    // A loaded file takes the place of the source: DataSet becomes null and OldDataSet keeps the
    // pointer, from which LoadCubeFromDatabase can take it back.
    EXPECT_EQ(cube.DataSet(), nullptr);
    EXPECT_EQ(cube.OldDataSet(), facts.get());
}

TEST_F(CsCubeTest, EmptyFileNameAsksForAFile) {
    const QString path = files.SalesCube("asked.cub", "спрошенный");
    // Each file request uses up one answer, and a null string stands for a cancelled dialog.
    ui.FileAnswers = {QString()}; // cancel
    EXPECT_FALSE(cube.LoadCubeFromFile(QString()));
    EXPECT_FALSE(cube.Active());
    ui.FileAnswers = {path};
    EXPECT_TRUE(cube.LoadCubeFromFile(QString()));
    EXPECT_EQ(cube.CubeDescription(), "спрошенный");
    // The cancelled request counts too, so index 0 is the first load and index 2 further down is
    // the first save.
    ASSERT_EQ(ui.Requests.size(), 2u);
    const TFileDialogRequest& r = ui.Requests[0];
    EXPECT_TRUE(ui.RequestsForOpen[0]);
    EXPECT_EQ(r.InitialFileName, "*.cub");
    EXPECT_EQ(r.DefaultSuffix, "cub");
    EXPECT_EQ(r.Filter, "Сохраненные Кубы с данными (*.cub)");
    EXPECT_FALSE(r.CheckBoxCaption.isEmpty());
    EXPECT_TRUE(r.Checked);
    EXPECT_TRUE(r.Resizable);
    // A cancel returns false but is not reported as an error.
    EXPECT_TRUE(ui.Messages.empty());

    // Saving asks likewise, without the check box; a cancel writes nothing.
    ui.FileAnswers = {QString(), files.Path("saved")};
    EXPECT_FALSE(cube.SaveCubeToFile(QString()));
    EXPECT_TRUE(cube.SaveCubeToFile(QString()));
    EXPECT_FALSE(ui.RequestsForOpen[2]);
    EXPECT_TRUE(ui.Requests[2].CheckBoxCaption.isEmpty());
    // The answer has no suffix and the file is found under exactly that name: DefaultSuffix is a
    // setting for the dialog, and the cube does not append it.
    EXPECT_EQ(TCustomKorvane::LoadUserDataWFromFile(files.Path("saved")), "спрошенный");
}

TEST_F(CsCubeTest, InactiveCubeSavesNothingAndAsksNothing) {
    EXPECT_FALSE(cube.SaveCubeToFile(files.Path("never.cub")));
    // The cube has to notice that it is inactive before it asks for a name; otherwise this call
    // would leave a request behind.
    EXPECT_FALSE(cube.SaveCubeToFile(QString()));
    EXPECT_FALSE(QFileInfo::exists(files.Path("never.cub")));
    EXPECT_TRUE(ui.Requests.empty());
}

TEST_F(CsCubeTest, CancelledReadIsNoError) {
    const QString path = files.SalesCube("a.cub", "x");
    // Takes the place of the step that reads the model. The file itself is good, so the failure
    // can only come from TLoadCancelled, which must end the load quietly, with no message and an
    // inactive cube.
    cube.SetModelReader([](const QString&, QByteArray&) -> TCustomKorvane::TLoadedModelPtr {
        throw TLoadCancelled();
    });
    EXPECT_FALSE(cube.LoadCubeFromFile(path));
    EXPECT_TRUE(ui.Messages.empty());
    EXPECT_FALSE(cube.Active());
}

TEST_F(CsCubeTest, LoadCubeFromDatabaseBuildsFromTheParkedSourceWithDateFields) {
    // With neither a current nor a parked source there is nothing to build from, so this gives a
    // warning and returns false.
    EXPECT_FALSE(cube.LoadCubeFromDatabase());
    EXPECT_EQ(ui.MessageTexts(), QStringList{"warning: Определите источник данных!"});

    TTestTable orders(QStringLiteral("Orders"), {{"Shipped", ftDate}, {"Amount", ftFloat}},
                      {{MakeDateTime(QDate(2021, 1, 1)), 10.0},
                       {MakeDateTime(QDate(2021, 5, 15)), 20.0},
                       {MakeDateTime(QDate(2022, 3, 3)), 5.0}});
    cube.SetDataSet(&orders);
    cube.SetAddCalcFields(true);
    // The derived fields are made before the map, so that Year_Shipped and Quarter_Shipped exist
    // by the time dimensions are defined on them. Only Shipped is listed, since Amount is no date.
    cube.BuildDateField();
    EXPECT_EQ(cube.CalcFieldsList(), QStringList{"Shipped"});
    cube.BuildDimensionMap();
    ASSERT_TRUE(cube.DefineFieldAsDimension("Year_Shipped", dgRow));
    ASSERT_TRUE(cube.DefineFieldAsDimension("Quarter_Shipped", dgCol));
    ASSERT_TRUE(cube.DefineFieldAsSummary("Amount"));
    // A cube file over it parks the source; building brings it back, adding nothing twice.
    ASSERT_TRUE(cube.LoadCubeFromFile(files.SalesCube("other.cub", "")));
    ASSERT_EQ(cube.OldDataSet(), &orders);
    ASSERT_TRUE(cube.LoadCubeFromDatabase());
    EXPECT_TRUE(cube.Active());
    // The source is used for the build and then let go: it is neither attached again nor left
    // parked.
    EXPECT_EQ(cube.DataSet(), nullptr);
    EXPECT_EQ(cube.OldDataSet(), nullptr);
    // Two fields of its own plus seven derived from Shipped. The build runs with calculated fields
    // switched on after BuildDateField has already added them, so adding them again would give 16.
    EXPECT_EQ(orders.FieldCount(), 2 + 7);
    // Sorted here because the order of the members is not what this test checks.
    QStringList years = MemberCaptions(cube, 0);
    years.sort();
    EXPECT_EQ(years, (QStringList{"2021", "2022"}));
    QStringList quarters = MemberCaptions(cube, 1);
    quarters.sort();
    // 1 January 2021 and 3 March 2022 share the first quarter and 15 May falls in the second, so
    // three facts give two members.
    EXPECT_EQ(quarters, (QStringList{"I квартал", "II квартал"}));
}

TEST_F(CsCubeTest, CalcFieldsForDataSetFillsTheListedFields) {
    TTestTable orders(QStringLiteral("Orders"), {{"A", ftDate}, {"B", ftDateTime}},
                      {{MakeDateTime(QDate(2021, 1, 1)), MakeDateTime(QDate(2020, 5, 15))}});
    cube.SetDataSet(&orders);
    cube.BuildDateField();
    // The second call must find the derived fields in place: two date fields with seven each give
    // 14, not 28.
    cube.BuildDateField();
    EXPECT_EQ(cube.CalcFieldsList(), (QStringList{"A", "B"}));
    EXPECT_EQ(orders.FieldCount(), 2 + 14);
    orders.Open();
    // 1 January 2021 is a Friday and by ISO 8601 still belongs to week 53 of 2020, so the week
    // number does not start again with the calendar year.
    EXPECT_EQ(orders.FieldByName("Week_A")->AsInteger(), 53);
    EXPECT_EQ(orders.FieldByName("Quarter_B")->AsString(), "II квартал");
    EXPECT_EQ(orders.FieldByName("DayAsString_B")->AsString(), "15.05.2020");
    orders.Close();
    cube.SetDataSet(nullptr);
    // Without a source there is nothing to do.
    cube.BuildDateField();
    // The list keeps its entries when there is no source; it is not cleared.
    EXPECT_EQ(cube.CalcFieldsList(), (QStringList{"A", "B"}));
}

TEST_F(CsCubeTest, DimensionTablesRegisteredComeBeforeTheHostsCallback) {
    TTestTable regions(QStringLiteral("regions"), {{"Id", ftString}});
    TTestTable fromHost(QStringLiteral("host"), {{"Id", ftString}});
    TTestTable replaced(QStringLiteral("replaced"), {{"Id", ftString}});
    QStringList asked;
    cube.OnGetDataSet = [&](const QString& name) -> TDataSet* {
        asked << name;
        // The callback would answer for "Regions" too, so getting the registered table back shows
        // that registration is looked at first.
        return name == "Cities" || name == "Regions" ? &fromHost : nullptr;
    };
    cube.RegisterDimDataSet(QStringLiteral("Regions"), &replaced);
    // Names are compared without regard to case, so this replaces the entry above and the list
    // still has one element.
    cube.RegisterDimDataSet(QStringLiteral("REGIONS"), &regions);
    EXPECT_EQ(cube.DimDataSetList().size(), 1u);
    EXPECT_EQ(cube.GetDataSetByName("regions"), &regions);
    EXPECT_EQ(cube.GetDataSetByName("Cities"), &fromHost);
    EXPECT_EQ(cube.GetDataSetByName("Unknown"), nullptr);
    // "regions" is missing here because the registered table was found without asking the host.
    EXPECT_EQ(asked, (QStringList{"Cities", "Unknown"}));
    cube.OnGetDataSet = nullptr;
    EXPECT_EQ(cube.GetDataSetByName("Cities"), nullptr);
    // Drops the registered pointer, so that a later lookup cannot return a table that is gone. The
    // callback has been cleared by now; it would otherwise answer for "Regions" and hide the
    // result.
    cube.DataSetDestroyed(&regions);
    EXPECT_EQ(cube.GetDataSetByName("Regions"), nullptr);
}

TEST_F(CsCubeTest, MapDefinesTheCubeAndIsKeptAsText) {
    auto facts = kv::test::MakeSalesFacts();
    auto cities = kv::test::MakeCityTable();
    // The map refers to its dimension table by the name "cities", so the table is registered under
    // that name before the cube is built.
    cube.RegisterDimDataSet(QStringLiteral("cities"), cities.get());
    cube.SetDataSet(facts.get());
    const QString map = QStringLiteral(
        "<?xml version=\"1.0\"?><csCubeDimentionMap>"
        "<RowItems><RowItem FieldName=\"City\" FieldDisplayName=\"Город\" TypeNode=\"0\" "
        "DimensionTable=\"cities\" IdField=\"Id\" ParentIdField=\"Parent\" Attributes=\"Name,\" "
        "DefaultAttribute=\"Name\"/></RowItems>"
        "<TotalItems><TotalItem FieldName=\"Amount\" FieldDisplayName=\"Сумма\"/></TotalItems>"
        "</csCubeDimentionMap>");
    // Empty text just returns false, while text with a different root element throws, as the check
    // further down shows.
    EXPECT_FALSE(cube.LoadMapFromXML(QString()));
    ASSERT_TRUE(cube.LoadMapFromXML(map));
    EXPECT_EQ(cube.Map(), map);
    ASSERT_TRUE(cube.LoadCubeFromDatabase());
    ASSERT_EQ(cube.Dimensions().Count(), 1);
    // The caption comes from the Name column of the city table, so the table, its key and the
    // default attribute were all taken from the map.
    EXPECT_TRUE(MemberCaptions(cube, 0).contains("Cork"));
    EXPECT_THROW(cube.LoadMapFromXML(QStringLiteral("<other/>")), Exception);
    // The refused text must not replace the stored one, so the map still matches the dimensions
    // that were defined from it.
    EXPECT_EQ(cube.Map(), map);

    cube.SetSummaryMap(QStringLiteral("<csCubeSymmarySetting/>"));
    EXPECT_EQ(cube.SummaryMap(), "<csCubeSymmarySetting/>");
}

TEST_F(CsCubeTest, FieldTypeCaptions) {
    // ftUnknown gives two spaces, whereas types without a caption, such as ftBlob, give an empty
    // string. ftTimeStamp has a caption of its own, apart from ftDate, ftTime and ftDateTime.
    const std::pair<TFieldType, const char*> cases[] = {
        {ftUnknown, "  "},         {ftString, "Строковый"},   {ftWideString, "Строковый"},
        {ftSmallint, "Целое"},     {ftInteger, "Целое"},      {ftWord, "Целое"},
        {ftLargeint, "Целое"},     {ftBoolean, "Логический"}, {ftFloat, "Число"},
        {ftCurrency, "Число"},     {ftBCD, "Число"},          {ftFMTBcd, "Число"},
        {ftDate, "Дата"},          {ftTime, "Дата"},          {ftDateTime, "Дата"},
        {ftMemo, "Мемо"},          {ftGraphic, "Мемо"},       {ftFmtMemo, "Мемо"},
        {ftVariant, "Вариантный"}, {ftTimeStamp, "Время"},    {ftBlob, ""},
        {ftAutoInc, ""},           {ftWideMemo, ""},
    };
    for (const auto& [type, caption] : cases)
        EXPECT_EQ(TcsCube::GetFieldType(type), QString::fromUtf8(caption)) << int(type);
}

TEST_F(CsCubeTest, FunctionCaptionsComeFromTheCatalogue) {
    const char* expected[] = {"Сумма",
                              "Количество",
                              "Среднее",
                              "Минимальное",
                              "Максимальное",
                              "Дисперсия",
                              "Среднеквадр. отклонение",
                              "Среднее отклонение",
                              "Асимметрия",
                              "Эксцесс",
                              "Медиана"};
    const auto& captions = FunctionCaptions();
    // Captions are looked up by position, so the order of the list matters as much as its texts.
    // Indexes 0 to 10 have their own captions, and 11 to 15 share the one for user functions.
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(captions[i], QString::fromUtf8(expected[i])) << i;
    for (size_t i = 11; i < 16; ++i)
        EXPECT_EQ(captions[i], "Пользовательская ф-я");
}

TEST_F(CsCubeTest, WithoutAWindow) {
    EXPECT_EQ(cube.CubeForm(), nullptr);
    EXPECT_EQ(cube.Grid(), nullptr);
    cube.SetShowCountInLevel(true);
    // Without a window the setting has nowhere to go, so setting it does nothing and it reads back
    // as false.
    EXPECT_FALSE(cube.ShowCountInLevel());
    EXPECT_FALSE(cube.ShowCube());
    // SetMap only stores the text; LoadMapFromXML would have to interpret it, and it throws on a
    // foreign root element.
    cube.SetMap(QStringLiteral("<x/>"));
    EXPECT_EQ(cube.Map(), "<x/>");
    EXPECT_FALSE(cube.AddCalcFields());
}

TEST(DescriptionFromUserData, ReadsUtf16LowByteFirst) {
    // The bytes 41 00 give U+0041 and 16 04 give U+0416. The length is passed explicitly because
    // the text contains a zero byte, at which a plain C string would end.
    EXPECT_EQ(DescriptionFromUserData(QByteArray("A\0\x16\x04", 4)), QString::fromUtf8("AЖ"));
    // An odd last byte is no code unit.
    EXPECT_EQ(DescriptionFromUserData(QByteArray("A\0B", 3)), "A");
    EXPECT_EQ(DescriptionFromUserData({}), QString());
}

} // namespace
