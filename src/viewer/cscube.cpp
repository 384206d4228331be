/*
 * Moves the viewer's cube between files, databases and the window. A cube file is first read into
 * a separate model and then installed; a data set is opened, given its date fields and built from.
 * Both loads end with the cube active and no source attached. They share FOldDataSet: a file load
 * parks the attached source there, a database load takes it back, and a destroyed data set is
 * removed from it. File questions and messages go through FUi, window properties through
 * FCubeForm, which may be nullptr.
 */
#include "viewer/cscube.h"

#include "engine/cubemapxml.h"
#include "engine/datefields.h"
#include "foundation/dataset.h"
#include "foundation/messages.h"
#include "viewer/cscubeform.h"
#include "viewer/uiservices.h"
#include "viewer/viewergrid.h"

#include <QFile>
#include <QFileInfo>

namespace cs {

using namespace kv;

// The static local is filled on the first call, so the catalogue is read once and callers may keep
// the returned reference.
const std::array<QString, 16>& FunctionCaptions() {
    static const std::array<QString, 16> captions = [] {
        std::array<QString, 16> c;
        const MessageKey* keys[] = {&kvstSum,      &kvstCount,    &kvstAverage, &kvstMin,
                                    &kvstMax,      &kvstVariance, &kvstStdDev,  &kvstMeanAbsDev,
                                    &kvstSkewness, &kvstKurtosis, &kvstMedian};
        // There are 11 keys for 16 slots: indexes 0 to 10 take their own key, 11 to 15 fall back
        // to kvstCustom.
        for (size_t i = 0; i < c.size(); ++i)
            c[i] = GetMessageText(i < std::size(keys) ? *keys[i] : kvstCustom);
        return c;
    }();
    return captions;
}

TLoadCancelled::TLoadCancelled() : Exception(QStringLiteral("Загрузка прервана")) {}

QString DescriptionFromUserData(const QByteArray& userData) {
    // Integer division drops an odd last byte: 7 bytes give 3 characters.
    QString text(userData.size() / 2, Qt::Uninitialized);
    // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended into the high half
    // where char is signed. Example: the bytes 0x1F, 0x04 give 0x1F | 0x04 << 8 = 0x041F, the
    // letter П.
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(static_cast<char16_t>(static_cast<uint8_t>(userData[2 * i]) |
                                              static_cast<uint8_t>(userData[2 * i + 1]) << 8));
    return text;
}

TcsCube::TcsCube(IUiServices& ui) : FUi(ui) {}

TcsCube::~TcsCube() {
    // DetachCube takes the window's listener, model reader and grid off this cube, so it has to
    // run while the cube's members still exist. It also calls SetCubeForm(nullptr) on the way; the
    // window itself lives on without a cube.
    if (FCubeForm)
        FCubeForm->DetachCube();
    FCubeForm = nullptr;
}

void TcsCube::SetCubeForm(TfrmCube* form) {
    FCubeForm = form;
}

TViewerGrid* TcsCube::Grid() const {
    return FCubeForm ? FCubeForm->Grid() : nullptr;
}

bool TcsCube::ShowCountInLevel() const {
    return FCubeForm && FCubeForm->ShowCountInLevel();
}

void TcsCube::SetShowCountInLevel(bool value) {
    if (FCubeForm)
        FCubeForm->SetShowCountInLevel(value);
}

// ---- Host ----

void TcsCube::RegisterDimDataSet(const QString& name, TDataSet* dataSet) {
    for (auto& entry : FDimDataSetList)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            // The entry keeps its place and the spelling under which the name was first
            // registered.
            entry.second = dataSet;
            return;
        }
    FDimDataSetList.emplace_back(name, dataSet);
}

void TcsCube::UnregisterDimDataSet(const QString& name) {
    std::erase_if(FDimDataSetList, [&](const auto& entry) {
        return entry.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// A registered name ends the search even if its data set is nullptr; OnGetDataSet is asked just
// for names missing from the list.
TDataSet* TcsCube::GetDataSetByName(const QString& dataSetName) const {
    for (const auto& entry : FDimDataSetList)
        if (entry.first.compare(dataSetName, Qt::CaseInsensitive) == 0)
            return entry.second;
    if (OnGetDataSet)
        return OnGetDataSet(dataSetName);
    return nullptr;
}

void TcsCube::DataSetDestroyed(TDataSet* dataSet) {
    if (FOldDataSet == dataSet)
        FOldDataSet = nullptr;
    // One data set may stand under several names, so the match is by pointer and removes each of
    // those entries.
    std::erase_if(FDimDataSetList, [&](const auto& entry) { return entry.second == dataSet; });
    TCustomKorvane::DataSetDestroyed(dataSet);
}

// ---- Operations ----

bool TcsCube::ShowCube() {
    if (!FCubeForm)
        return false;
    try {
        FCubeForm->setWindowTitle(
            FCubeDescription.isEmpty() ? QStringLiteral("Режим просмотра Куба") : FCubeDescription);
        FCubeForm->show();
        return true;
    } catch (const std::exception&) {
        FUi.ErrorMessage(QStringLiteral("Ошибка в процедуре показа куба"));
        return false;
    }
}

TFileDialogRequest TcsCube::CubeFileRequest(bool forOpen) {
    TFileDialogRequest r;
    r.InitialFileName = QStringLiteral("*.cub");
    r.DefaultSuffix = QStringLiteral("cub");
    r.Filter = QStringLiteral("Сохраненные Кубы с данными (*.cub)");
    if (forOpen) {
        r.CheckBoxCaption = QStringLiteral("Только чтение");
        r.Checked = true;
    }
    r.Resizable = true;
    return r;
}

// Being static, this touches no cube, so a failure here leaves the current one as it was. A file
// that cannot be opened is raised as an exception, and LoadCubeFromFile puts its text into the
// message.
TCustomKorvane::TLoadedModelPtr TcsCube::ReadModelFromFile(const QString& fileName,
                                                           QByteArray& userData) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(file.errorString());
    return ReadModel(file, &userData);
}

bool TcsCube::LoadCubeFromFile(const QString& fileName) {
    QString name = fileName;
    if (name.isEmpty()) {
        TFileDialogAnswer answer;
        if (!FUi.AskOpenFile(CubeFileRequest(true), answer))
            return false;
        name = answer.FileName;
    }
    // A directory or a missing path stops here, before the model reader is called.
    if (!QFileInfo(name).isFile()) {
        FUi.ErrorMessage(QStringLiteral("Ошибка при попытке открыть файл ") + name);
        return false;
    }
    // The whole file is read into new objects before anything of the current cube changes.
    TLoadedModelPtr model;
    QByteArray userData;
    try {
        // userData is filled by whichever reader runs and is decoded into the description once the
        // model is installed.
        model = FModelReader ? FModelReader(name, userData) : ReadModelFromFile(name, userData);
    } catch (const TLoadCancelled&) {
        // This handler must stay first: TLoadCancelled is a kv::Exception, which the
        // std::exception handler below would catch and report as a damaged file. A cancel by the
        // user shows no message.
        return false;
    } catch (const std::exception& e) {
        // A kv::Exception carries its text as a QString; other exceptions offer just the bytes of
        // what(), taken as UTF-8.
        const QString reason = dynamic_cast<const Exception*>(&e)
                                   ? static_cast<const Exception&>(e).Message()
                                   : QString::fromUtf8(e.what());
        FUi.ErrorMessage(QStringLiteral("Ошибка при попытке загрузить файл ") + name +
                         QLatin1Char('\n') + reason);
        return false;
    }
    try {
        if (DataSet()) {
            // Parked before UnsetDataSet, after which DataSet() no longer gives it. When two files
            // are loaded in a row, the second finds no attached source and the one parked by the
            // first stays.
            FOldDataSet = DataSet();
            UnsetDataSet(true);
        }
        InstallModel(std::move(model));
        SetActive(true);
        // Set last, so the old description survives a failed read, installation or activation.
        FCubeDescription = DescriptionFromUserData(userData);
        return true;
    } catch (const Exception& e) {
        FUi.ErrorMessage(QStringLiteral("Ошибка при попытке загрузить файл ") + name +
                         QLatin1Char('\n') + e.Message());
        return false;
    }
}

bool TcsCube::SaveCubeToFile(const QString& fileName) {
    if (!Active())
        return false;
    QString name = fileName;
    if (name.isEmpty()) {
        TFileDialogAnswer answer;
        if (!FUi.AskSaveFile(CubeFileRequest(false), answer))
            return false;
        name = answer.FileName;
    }
    // The description goes out as the file's caller data and comes back through
    // DescriptionFromUserData on loading.
    SaveToFileW(name, FCubeDescription);
    return true;
}

bool TcsCube::LoadCubeFromDatabase() {
    if (!DataSet()) {
        if (FOldDataSet)
            SetDataSet(FOldDataSet);
        else
            FUi.WarningMessage(QStringLiteral("Определите источник данных!"));
    }
    // Read again, because the parked source may have been attached just above. It is still nullptr
    // after the warning.
    TDataSet* ds = DataSet();
    if (!ds)
        return false;
    // The source is attached again, so the slot no longer counts as parked.
    FOldDataSet = nullptr;
    // A list left by an earlier build means the source may already have date-derived fields. The
    // handler is set before Open so that they can be calculated from the first record on.
    if (!FCalcFieldsList.isEmpty())
        ds->OnCalcFields = [this](TDataSet& d) { CalcFieldsForDataSet(d); };
    if (!ds->Active())
        ds->Open();
    // The old cube is switched off before the source's fields change and the new build starts.
    if (Active())
        SetActive(false);
    // Needs the open source and must come before SetActive(true), since the build reads the fields
    // added here.
    if (FAddCalcFields)
        BuildDateField();
    SetActive(true);
    // Reached just when the build succeeded. If SetActive throws, the source stays attached and
    // the load can be tried again.
    UnsetDataSet(true);
    return true;
}

void TcsCube::BuildDateField() {
    TDataSet* ds = DataSet();
    if (!ds)
        return;
    // The list is replaced even by an empty one, so it describes the present source and not an
    // earlier one.
    FCalcFieldsList = BuildDateFields(*ds);
    if (!FCalcFieldsList.isEmpty())
        ds->OnCalcFields = [this](TDataSet& d) { CalcFieldsForDataSet(d); };
}

void TcsCube::CalcFieldsForDataSet(TDataSet& dataSet) {
    // Called for each record, so the calculator is kept and rebuilt just when the list of names
    // has changed.
    if (FCalculator.Names() != FCalcFieldsList)
        FCalculator = TDateFieldCalculator(FCalcFieldsList);
    FCalculator.Calc(dataSet);
}

bool TcsCube::LoadMapFromXML(const QString& xmlString) {
    if (xmlString.isEmpty())
        return false;
    // An empty map is first filled from the source's fields, so that the document has dimensions
    // to be applied to. A map that already has entries is left as it is.
    if (DimensionMap().Count() == 0 && DataSet())
        BuildDimensionMap();
    // The kv:: prefix is needed: inside the class, the member of the same name hides the free
    // function.
    kv::LoadMapFromXML(*this, xmlString,
                       [this](const QString& name) { return GetDataSetByName(name); });
    // Stored after parsing, so a document that raises an error leaves the previous text in Map.
    FMap = xmlString;
    return true;
}

QString TcsCube::GetFieldType(TFieldType fieldType) {
    switch (fieldType) {
    case ftUnknown:
        return QStringLiteral("  ");
    case ftString:
    case ftWideString:
        return QStringLiteral("Строковый");
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
        return QStringLiteral("Целое");
    case ftBoolean:
        return QStringLiteral("Логический");
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        return QStringLiteral("Число");
    case ftDate:
    case ftTime:
    case ftDateTime:
        return QStringLiteral("Дата");
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
        return QStringLiteral("Мемо");
    case ftVariant:
        return QStringLiteral("Вариантный");
    case ftTimeStamp:
        return QStringLiteral("Время");
    // A type without a case gives an empty string, which differs from the two blanks of ftUnknown.
    default:
        return {};
    }
}

} // namespace cs
