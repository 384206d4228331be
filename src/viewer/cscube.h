#pragma once
// TcsCube: the viewer's one cube. The cube engine with what the viewer adds: loading and saving
// cube files with the file questions and messages of the viewer (the cube description travels
// as the file's caller data), date-derived fields for the source data set, the two XML
// documents that describe the cube (kept as text), dimension tables registered by a host, and
// the link to the main window.
//
// The cube works without a window (a host or a test drives it headless); the main window
// attaches itself with SetCubeForm and binds its grid to the cube. Messages and file questions
// go through the IUiServices given at construction.
//
// Data-set slot: attached (DataSet() set), parked (DataSet() none, OldDataSet() set, after a
// cube file was loaded over a built cube) or none. LoadCubeFromDatabase moves parked back to
// attached.

#include "engine/datefields.h"
#include "engine/korvane.h"
#include "foundation/exceptions.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace cs {

class IUiServices;
class TfrmCube;
class TViewerGrid;
struct TFileDialogRequest;

// Supplies a dimension table by name; nullptr when it knows none.
using ToncsGetDataSet = std::function<kv::TDataSet*(const QString& dataSetName)>;

// Captions of the 16 aggregate functions from the message catalogue: Сумма ... Медиана, then
// the user function's caption five times.
const std::array<QString, 16>& FunctionCaptions();

class TcsCube : public kv::TCustomKorvane {
public:
    explicit TcsCube(IUiServices& ui);
    ~TcsCube() override;

    // ---- Window ----
    // The main window attaches itself (and detaches with nullptr before it dies); its grid
    // is bound to this cube by the window.
    TfrmCube* CubeForm() const { return FCubeForm; }
    void SetCubeForm(TfrmCube* form);
    // The main window's pivot grid, or nullptr without a window.
    TViewerGrid* Grid() const;
    IUiServices& Ui() const { return FUi; }

    // ---- Properties ----
    bool AddCalcFields() const { return FAddCalcFields; }
    void SetAddCalcFields(bool value) { FAddCalcFields = value; }
    // The cube description document (XML); setting it stores the text and does nothing else.
    const QString& Map() const { return FMap; }
    void SetMap(const QString& value) { FMap = value; }
    // The summary settings document (XML).
    const QString& SummaryMap() const { return FSummaryMap; }
    void SetSummaryMap(const QString& value) { FSummaryMap = value; }
    // Free text describing the cube: the window's caption, the caller data of a saved file.
    const QString& CubeDescription() const { return FCubeDescription; }
    void SetCubeDescription(const QString& value) { FCubeDescription = value; }
    // The main window's option; false and ignored without a window.
    bool ShowCountInLevel() const;
    void SetShowCountInLevel(bool value);
    // Names of the source's date fields that have date-derived fields (BuildDateField).
    const QStringList& CalcFieldsList() const { return FCalcFieldsList; }
    // The source parked when a cube file was loaded (not owned).
    kv::TDataSet* OldDataSet() const { return FOldDataSet; }

    // ---- Host ----
    ToncsGetDataSet OnGetDataSet;
    // Dimension tables by name (compared without regard to case); the cube does not own the
    // data sets. Registering a known name replaces its data set.
    void RegisterDimDataSet(const QString& name, kv::TDataSet* dataSet);
    void UnregisterDimDataSet(const QString& name);
    const std::vector<std::pair<QString, kv::TDataSet*>>& DimDataSetList() const {
        return FDimDataSetList;
    }
    // The registered table of that name, else what OnGetDataSet gives, else nullptr.
    kv::TDataSet* GetDataSetByName(const QString& dataSetName) const;
    // The data set's notice that it is being destroyed: every reference to it is dropped.
    void DataSetDestroyed(kv::TDataSet* dataSet);

    // ---- Operations ----
    // Sets the window's caption (the description, or "Режим просмотра Куба") and shows the
    // window; an error shows "Ошибка в процедуре показа куба" and returns false, as does a
    // cube without a window.
    bool ShowCube();
    // Loads a cube file (asking for one when FileName is empty) and makes it the active cube;
    // its caller data becomes the cube description. The file is read completely first: a
    // missing file ("Ошибка при попытке открыть файл "), a damaged one ("Ошибка при попытке
    // загрузить файл ", with the reason on the next line) or a cancelled read changes nothing
    // and returns false. On success an attached source is parked.
    bool LoadCubeFromFile(const QString& fileName);
    // Writes the active cube with the description as caller data (asking for a name when
    // FileName is empty); false when inactive or cancelled. Write errors propagate; the old
    // file is then as it was.
    bool SaveCubeToFile(const QString& fileName);
    // Builds the cube from the attached (or parked) source, adding the date-derived fields
    // first when AddCalcFields, and detaches the source keeping the built cube. Without a
    // source: the warning "Определите источник данных!" and false. Build errors propagate.
    bool LoadCubeFromDatabase();
    // The date-derived fields for every date field of the attached source (nothing without
    // one); see kv::BuildDateFields. Installs CalcFieldsForDataSet when there are any.
    void BuildDateField();
    // Fills the date-derived fields of DataSet's current record for CalcFieldsList.
    void CalcFieldsForDataSet(kv::TDataSet& dataSet);
    // Defines the cube from a cube description document (dimension tables through
    // GetDataSetByName) and keeps the text in Map; false for an empty text. Needs a source
    // (its fields are read when the map has none). Parse errors propagate.
    bool LoadMapFromXML(const QString& xmlString);
    // The caption of a field type: "Строковый", "Целое", "Логический", "Число", "Дата",
    // "Мемо", "Вариантный", "Время", two blanks for an unknown type, else empty.
    static QString GetFieldType(kv::TFieldType fieldType);

    // How LoadCubeFromFile reads a file into new objects: by default directly; the main window
    // puts in one that shows progress and can be cancelled (raising TLoadCancelled).
    using TModelReader =
        std::function<TLoadedModelPtr(const QString& fileName, QByteArray& userData)>;
    void SetModelReader(TModelReader reader) { FModelReader = std::move(reader); }
    static TLoadedModelPtr ReadModelFromFile(const QString& fileName, QByteArray& userData);

    // The file questions of the cube commands.
    static TFileDialogRequest CubeFileRequest(bool forOpen);

private:
    IUiServices& FUi;
    kv::TDataSet* FOldDataSet = nullptr;
    QStringList FCalcFieldsList;
    bool FAddCalcFields = false;
    QString FMap;
    QString FSummaryMap;
    QString FCubeDescription;
    TfrmCube* FCubeForm = nullptr;
    std::vector<std::pair<QString, kv::TDataSet*>> FDimDataSetList;
    TModelReader FModelReader;
    kv::TDateFieldCalculator FCalculator;
};

// Raised by a model reader when the user cancelled the read.
class TLoadCancelled : public kv::Exception {
public:
    TLoadCancelled();
};

// The caller data of a cube file as text (UTF-16 code units, low byte first).
QString DescriptionFromUserData(const QByteArray& userData);

} // namespace cs
