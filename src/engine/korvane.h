#pragma once
// The cube component: the dimension map (what the source fields become), the built model
// (dimensions, summaries, fact table), building it from a data set and the cube file.
//
// Lifecycle: dcInactive -> (SetActive(true) builds, or a cube file is loaded) ->
// dcBrowseAllData -> (SetActive(false), a new data set, another file) -> dcInactive.
// Dimensions(), Summaries() and FactTable() exist only while active.
//
// Errors are ECubeError with catalogue texts unless noted; any build or load error leaves the
// cube as documented per call and never half-built.

#include "engine/buildprogress.h"
#include "engine/dimension.h"
#include "engine/dimensionmap.h"
#include "engine/editablefields.h"
#include "engine/facttable.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kv {

class TKvStream;

class TDataSet;
class TField;

enum TKorvaneState : uint8_t { dcInactive, dcBrowseAllData };

// Codes sent to linked controls.
enum TKorvaneNotification : int {
    knDimensionMapChanged = 1, // the dimension map changed
    knActiveChanged = 2,       // the cube was activated, deactivated or the control newly linked
    knLoaded = 3,              // summaries redefined, also after a cube file was loaded
    knFactTableChanged = 4     // the fact table was refreshed
};

// A grid or chart bound to the cube. Called on the cube's thread, after the change is done.
class IKorvaneListener {
public:
    virtual ~IKorvaneListener() = default;
    virtual void KorvaneNotify(TCustomKorvane& sender, int code) = 0;
};

// Names of a composite component's keys, read from its own table (or taken from the
// dimension whose field it is).
class TLookupField {
public:
    void Init();
    QString GetName(const QString& key) const;

    std::vector<QString> FKeys;  // sorted
    std::vector<QString> FNames; // paired with FKeys by index
    const TDimension* FDimension = nullptr;
};

class TCustomKorvane {
public:
    TCustomKorvane();
    virtual ~TCustomKorvane();
    TCustomKorvane(const TCustomKorvane&) = delete;
    TCustomKorvane& operator=(const TCustomKorvane&) = delete;

    static QString GetVersion() { return QStringLiteral("5.11"); }

    // ---- Definition (acts on the map; builds nothing) ----
    TDimSums& DimensionMap() { return FDimSums; }
    const TDimSums& DimensionMap() const { return FDimSums; }
    const TSourceFields& SourceFields() const { return FSourceFields; }
    TKorvaneOptions& Options() { return FOptions; }
    void SetOptions(const TKorvaneOptions& options) { FOptions.Assign(options); }

    // Reads the source fields and merges them into the map. Raises kvecDataSetNotAssigned
    // without a data set (as a plain Exception) and the opening errors of the source.
    bool BuildDimensionMap();
    // Each returns the entry, or nullptr when FieldName is no plain entry of the map. An empty
    // DisplayName keeps the entry's caption.
    TDimSum* DefineFieldAsDimension(const QString& fieldName, TDimGroup group);
    TDimSum* DefineFieldAsDimension(const QString& fieldName, const QString& displayName,
                                    TDimGroup group);
    TDimSum* DefineFieldAsDimension(const QString& fieldName, const QString& displayName,
                                    TDimGroup group, TDataSet* dimensionTable,
                                    const QString& idField, const QString& parentIdField,
                                    const QString& nameField, const QStringList& attributeFields);
    // A range-based dimension; the field must be numeric (kvNotNumericRangeDimension).
    TDimSum* DefineFieldAsDimension(const QString& fieldName, const QString& displayName,
                                    TDimGroup group, TTransformMethod method, int intervalCount);
    TDimSum* DefineFieldAsSummary(const QString& fieldName);
    TDimSum& DefineCompositeDimension(const QString& displayName, TDimGroup group);
    TDimCollectionItem* DefineCompositeMember(TDimSum& compositeDim, const QString& fieldName,
                                              TDataSet* lookupTable = nullptr,
                                              const QString& idField = {},
                                              const QString& nameField = {});
    TDimCollectionItem* DefineCompositeMember(const QString& compositeDisplayName,
                                              const QString& fieldName,
                                              TDataSet* lookupTable = nullptr,
                                              const QString& idField = {},
                                              const QString& nameField = {});
    // Only for dimension entries (kvecUnableSetLookupForNotDimension); ignored when the entry,
    // the table or the key field is missing.
    void SetDimensionLookup(TDimSum* dimension, TDataSet* dimensionTable, const QString& idField,
                            const QString& nameField, const QString& parentIdField);
    void UndefineField(const QString& fieldName);
    void UndefineField(TDimSum& dimSum);
    void DefineKeyFields(const QStringList& keyFields) { DefineVariableFields(keyFields); }
    void DefineVariableFields(const QStringList& varFields);
    const QString& VarFields() const { return FVarFields; }
    const QByteArray& VarFieldTypes() const { return FVarFieldTypes; }
    // Tells the linked controls (code 1).
    void DimensionMapChanged() { notify(knDimensionMapChanged); }

    // ---- Linked controls ----
    // Registers and sends code 2 at once. The cube does not own the listener; remove it
    // before it dies.
    void AddLinkedControl(IKorvaneListener* control);
    void RemoveLinkedControl(IKorvaneListener* control);

    // ---- Source and state ----
    TDataSet* DataSet() const { return FDataSet; }
    // A different data set deactivates the cube.
    void SetDataSet(TDataSet* dataSet);
    // KeepActiveCube: drop the reference and keep the built cube; else detach and deactivate.
    void UnsetDataSet(bool keepActiveCube);
    // The host tells the cube that a data set it may refer to is being destroyed.
    void DataSetDestroyed(TDataSet* dataSet);
    bool Active() const { return FState != dcInactive; }
    TKorvaneState State() const { return FState; }
    // True builds (no effect when active); false releases the built data.
    void SetActive(bool value);
    // Shown progress of builds; not owned. Used when Options().ShowProgressBar(). A save asks
    // it for a cancel request (see OnSaveProgress).
    void SetProgress(TBuildProgress* progress) { FProgress = progress; }
    // Re-reads the source rows into the fact table, keeping the members of every dimension
    // when KeepExistentData (their indexes stay), and notifies code 4. Needs an active cube
    // with a data set. A model that is not the map's (a cube loaded from a file under another
    // map) is refused with ECubeError before anything changes; any other failure closes the
    // cube with its close events and raises ECubeError.
    void RefreshFactTable(bool keepExistentData);
    void UpdateFactTable() { RefreshFactTable(true); }
    void FactTableChanged() { notify(knFactTableChanged); }
    bool ChangeRangeBasedDimension(int dimID, int newMemberCount, TTransformMethod newMethod);
    bool ChangeRangeBasedDimension(const QString& fieldName, int newMemberCount,
                                   TTransformMethod newMethod);

    // ---- Built model (only while active) ----
    TDimensions& Dimensions() const { return *FDimensions; }
    TSummaries& Summaries() const { return *FSummaries; }
    TFactTable& FactTable() const { return *FFactTable; }
    bool HasModel() const { return FDimensions && FSummaries && FFactTable; }
    // Editable copies of the source columns, one row per fact (Options().Editable()), or
    // nullptr.
    TEditableFields* EditableFields() const { return FEditableFields.get(); }
    // Rows the last fact-table read rejected because they referred to a parent member.
    int64_t RejectedParentRows() const { return FRejectedParentRows; }
    // Per summary, the facts of the last fact-table read whose source value was empty (stored as
    // 0 or as missing, as Options().NullSummariesMissing() said).
    const std::vector<int64_t>& EmptySummaryValues() const { return FEmptySummaryValues; }

    // ---- Cube file (cubefile.cpp) ----
    // Save forms raise kvCantSaveInactiveCube when inactive. Files are written through a
    // QSaveFile: a failed save leaves the old file as it was. Caller data: bytes (8-bit form
    // and buffer form), or a string as its UTF-16 code units. A save can be cancelled: the
    // progress object's cancel request (forgotten when the save starts) is checked after
    // every OnSaveProgress; a cancelled save raises ECubeError kvUserCanceledError, and a file
    // it would have replaced is left as it was.
    void SaveToStream(QIODevice& stream, const QByteArray& userData = {}) const;
    void SaveToStream(QIODevice& stream, const void* buffer, int64_t count) const;
    void SaveToStreamW(QIODevice& stream, const QString& userData) const;
    void SaveToFile(const QString& fileName, const QByteArray& userData = {}) const;
    void SaveToFile(const QString& fileName, const void* buffer, int64_t count) const;
    void SaveToFileW(const QString& fileName, const QString& userData) const;
    void SaveUncompressed(QIODevice& stream, const QByteArray& userData = {}) const;
    void SaveUncompressed(QIODevice& stream, const void* buffer, int64_t count) const;
    void SaveUncompressedW(QIODevice& stream, const QString& userData) const;
    void SaveUncompressed(const QString& fileName, const QByteArray& userData = {}) const;
    void SaveUncompressed(const QString& fileName, const void* buffer, int64_t count) const;
    void SaveUncompressedW(const QString& fileName, const QString& userData) const;
    // The deflate level of compressed saves: 6 (zlib's default) unless set; 1 is the fastest,
    // for large cubes. Any level is read by every reader.
    void SetSaveCompressionLevel(int level) { FSaveCompressionLevel = level; }
    int SaveCompressionLevel() const { return FSaveCompressionLevel; }

    // Loads a cube stream completely into new objects; only then the current cube is closed
    // (its close events), the new model installed, the open events raised and code 3 sent. A
    // damaged stream raises (EStreamError / ECubeError) and leaves this cube as it was.
    // UserData, when given, receives the caller data (empty when there is none). File-system
    // errors raise a plain Exception.
    void LoadFromStream(QIODevice& stream, QByteArray* userData = nullptr);
    void LoadFromFile(const QString& fileName, QByteArray* userData = nullptr);
    // LoadFromStream in two steps, for a caller that reads on another thread: ReadModel
    // touches no cube (the read may run on any thread) and raises as LoadFromStream;
    // InstallModel, on the cube's thread, replaces this cube's model with it as LoadFromStream
    // does (a stream without a cube object changes nothing).
    struct TLoadedModel;
    struct TLoadedModelDeleter {
        void operator()(TLoadedModel* model) const;
    };
    using TLoadedModelPtr = std::unique_ptr<TLoadedModel, TLoadedModelDeleter>;
    static TLoadedModelPtr ReadModel(QIODevice& stream, QByteArray* userData = nullptr);

    // What a cube stream holds, read without keeping its facts: the dimensions and summaries
    // as a load reads them, the number and size of the facts and the caller data. The fact
    // records are decompressed a round of blocks at a time and handed to OnFacts (records
    // whose member indexes were checked as a load checks them), then dropped. Raises as
    // ReadModel; HaveCube is false for a stream without a cube object. A record holds DimCount
    // member indexes (4 bytes each), then SumCount values (8 bytes each).
    struct TCubeOutline {
        std::unique_ptr<TDimensions> Dimensions;
        std::unique_ptr<TSummaries> Summaries;
        int64_t FactCount = 0;
        int FactRecordSize = 0;
        bool HaveCube = false;
        QByteArray UserData;
    };
    using TFactRecordsVisitor =
        std::function<void(const uint8_t* records, int64_t count, int dimCount, int sumCount)>;
    static TCubeOutline ReadOutline(QIODevice& stream, const TFactRecordsVisitor& onFacts);
    void InstallModel(TLoadedModelPtr model);

    // Caller data without loading the cube: true when the stream has some. The buffer forms
    // copy it into Capacity bytes at Buffer and raise ECubeError when it does not fit (nothing
    // is written then). The string forms (W, U) read the bytes as UTF-16 code units.
    static bool LoadUserData(QIODevice& stream, QByteArray& userData);
    static bool LoadUserDataFromFile(const QString& fileName, QByteArray& userData);
    static bool LoadUserData(QIODevice& stream, void* buffer, int64_t capacity);
    static bool LoadUserDataFromFile(const QString& fileName, void* buffer, int64_t capacity);
    static QByteArray LoadUserDataA(QIODevice& stream);
    static QByteArray LoadUserDataAFromFile(const QString& fileName);
    static QString LoadUserDataW(QIODevice& stream);
    static QString LoadUserDataWFromFile(const QString& fileName);
    static QString LoadUserDataU(QIODevice& stream) { return LoadUserDataW(stream); }
    static QString LoadUserDataUFromFile(const QString& fileName) {
        return LoadUserDataWFromFile(fileName);
    }

    // ---- Cube object (cubefile.cpp): the cube block that other files embed ----
    // The layout is in engine/cubefileformat.h; these are the only writer and reader of it.
    // Writes the built model at the stream's position as the cube object a cube file holds,
    // from its begin tag to its end tag, without the fact table unless SaveFactTable. Raises
    // kvCantSaveInactiveCube when inactive. Like a save it forgets an earlier cancel request,
    // tells OnSaveProgress (0, 0) before, between and after its parts and raises
    // kvUserCanceledError on a cancel request; the caller discards what was written then.
    void SaveCubeObject(TKvStream& stream, bool saveFactTable = true) const;
    // Reads a cube object from the stream's position (within its current bounds) completely
    // into new objects; only then the model is replaced as LoadFromStream replaces it (close
    // events, open events, code 3). WriterVersion, when given, is the version of the file that
    // embeds the object, checked first as a cube file's own (ECubeError kvStreamVersionError).
    // A damaged object raises (EStreamError / ECubeError) and leaves the cube as it was; so
    // does kvBuildingCube while a build or a load runs. A cube object without a fact table
    // loads with no facts. The stream is left after the object's end tag.
    void LoadCubeObject(TKvStream& stream, const int32_t* writerVersion = nullptr);

    // Inspection; the stream position is unchanged.
    static int64_t CheckStreamFormat(QIODevice& stream);
    static bool CorrectStream(QIODevice& stream) { return CheckStreamFormat(stream) >= 0; }
    static bool CompressedStream(QIODevice& stream);
    static int StreamVersion(QIODevice& stream);
    static bool StreamVersionSupported(int version) { return version > 399; }
    // Skips the raw section of older writers (tag 0x1220 in a cube file, 4640 in a grid-state
    // file) by its own lengths, each checked against the bytes left.
    static void SkipLegacyBlock(TKvStream& stream);

    // ---- Events (Sender first) ----
    std::function<void(TCustomKorvane&)> BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    std::function<void(TCustomKorvane&, TDataSet&, int& eventFrequency)> BeforeReadFactTable;
    std::function<void(TCustomKorvane&, int64_t processedRecords)> OnReadFactTable;
    std::function<void(TCustomKorvane&, int64_t processedRecords)> AfterReadFactTable;
    // During a save: after each part of the body is assembled (Total 0), then before and after
    // each block of the body written out (bytes of the body done, of Total). Blocks are
    // 8 MiB of the body (kCompressBlockSize; 1 MiB when it is stored uncompressed).
    std::function<void(const TCustomKorvane&, int64_t done, int64_t total)> OnSaveProgress;
    // Called where the user interface may process pending events (after closing the old
    // cube while loading a file). Empty by default.
    std::function<void()> OnProcessMessages;

private:
    void notify(int code);
    void openSource(bool insideBuild);
    void activate();
    void deactivate();
    void releaseModel();
    void createModel();
    void build();
    void readDimensionTables();
    void createLookupFields();
    void readFactTable(bool keepExistentData);
    void calculateRangeBasedDimension(int dimID);
    void checkMemberCounts() const;
    // The map entry a built dimension came from. Its index may come from a cube file, so it
    // is checked: in range, a dimension entry of the same field and kind; else ECubeError.
    const TDimSum& mapEntryOf(const TDimension& dim) const;
    // Refuses (ECubeError) a model whose dimensions or summaries are not those of the map.
    void checkModelMatchesMap() const;

    // OnSaveProgress, then the cancel request (kvUserCanceledError).
    void saveCheckpoint(int64_t done, int64_t total) const;
    // The cube object of the built model, a checkpoint after its dimensions.
    void writeCubeObject(TKvStream& stream, bool saveFactTable) const;
    void saveTo(QIODevice& stream, const QByteArray& userData, int method) const;
    void saveToFile(const QString& fileName, const QByteArray& userData, int method) const;
    void installLoaded(TLoadedModel& model);

    TDimSums FDimSums;
    TSourceFields FSourceFields;
    TKorvaneOptions FOptions;
    TKorvaneState FState = dcInactive;
    TDataSet* FDataSet = nullptr;
    std::unique_ptr<TFactTable> FFactTable;
    std::unique_ptr<TEditableFields> FEditableFields;
    std::unique_ptr<TDimensions> FDimensions;
    std::unique_ptr<TSummaries> FSummaries;
    std::vector<IKorvaneListener*> FLinkedControls;
    TBuildProgress* FProgress = nullptr;
    int FSaveCompressionLevel = 6;
    QString FVarFields;
    QByteArray FVarFieldTypes;
    std::map<QString, std::unique_ptr<TLookupField>> FLookupFields; // by upper-cased field name
    int64_t FRejectedParentRows = 0;
    std::vector<int64_t> FEmptySummaryValues;
    bool FDestroying = false;
    bool FBusy = false;
};

using TKorvane = TCustomKorvane;

} // namespace kv
