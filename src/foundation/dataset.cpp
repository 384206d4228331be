/*
 * Gives typed access to the records of a tabular source and moves a cursor over them. A data set
 * opens a source through its Internal... virtuals, binds TField objects to the columns and then
 * steps, filters, edits and bookmarks by 0-based record index. Fields hold no data of their own: a
 * getter asks the data set for the current record's value by column number, and calculated fields
 * read a slot that is refilled after each move. FState decides what a field accepts at a given
 * moment, and the filter and calculation callbacks run under a temporary state that is put back
 * even when they throw. FIndex is the data set's current record and FSourcePos the place of the
 * source underneath, and moves have to end with the two in step.
 */
#include "foundation/dataset.h"

#include <QLocale>

#include <cmath>
#include <cstring>
#include <limits>

namespace kv {

namespace {

// The layer's own texts; they are English, like the rest of the layer's messages.
[[noreturn]] void raise(const QString& text) {
    throw EDatabaseError(text);
}

[[noreturn]] void raiseNotEditing() {
    raise(QStringLiteral("Dataset not in edit or insert mode"));
}

// Day number 0 of the floating point dates: 1900-01-01 is day 2. It is also the date given to
// values that have just a time.
const QDate kDayZero(1899, 12, 30);

// The short date format of the process locale with a four-digit year: a date is often a
// dimension key, and two-digit years would merge 1924 with 2024.
QString shortDateFormat() {
    // One cache per thread, so no lock is needed; the format is worked out again when the default
    // locale has changed. The starting pair gives a thread that begins in the C locale dd.MM.yyyy
    // without asking QLocale.
    thread_local QLocale cachedLocale(QLocale::c());
    thread_local QString cachedFormat = QStringLiteral("dd.MM.yyyy");
    const QLocale locale;
    if (!(locale == cachedLocale)) {
        QString format = locale.dateFormat(QLocale::ShortFormat);
        // The test has to come first: "yyyy" contains "yy" twice, so replacing blindly would
        // double it to eight letters. "d.M.yy" becomes "d.M.yyyy".
        if (!format.contains(QLatin1String("yyyy")))
            format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        cachedLocale = locale;
        cachedFormat = format;
    }
    return cachedFormat;
}

// Fifteen significant digits hide the binary rounding of a double: 0.1 + 0.2 reads 0.3. Without
// group separators, 1234.5 does not turn into a text with a thousands mark that textToFloat might
// refuse.
QString floatText(double value) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

QString dateTimeText(TFieldType type, const QDateTime& value) {
    if (!value.isValid())
        return {};
    const QString date = value.date().toString(shortDateFormat());
    const QString time = value.time().toString(QStringLiteral("hh:mm:ss"));
    if (type == ftDate)
        return date;
    if (type == ftTime)
        return time;
    // Midnight counts as "no time given", so a date-time at 00:00 shows the date alone.
    return value.time() == QTime(0, 0) ? date : date + QLatin1Char(' ') + time;
}

// Text to value, accepting the forms a user types: "12", "1.5" or "1,5", ISO or dd.mm.yyyy dates.
bool textToInteger(const QString& text, int64_t& value) {
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok;
}

bool textToFloat(const QString& text, double& value) {
    QString t = text.trimmed();
    bool ok = false;
    value = t.toDouble(&ok);
    if (!ok)
        value = QLocale().toDouble(t, &ok);
    return ok && std::isfinite(value);
}

// Any other text, such as "yes" or "2", gives false as the result and leaves value untouched; the
// callers turn that into a conversion error.
bool textToBoolean(const QString& text, bool& value) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1")) {
        value = true;
        return true;
    }
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0")) {
        value = false;
        return true;
    }
    return false;
}

// Each format must match the whole trimmed text, and the first that does wins. Forms without a
// time give midnight. An invalid result means that no form matched.
QDateTime textToDateTime(const QString& text) {
    const QString t = text.trimmed();
    for (const char* format : {"yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss",
                               "yyyy-MM-dd HH:mm", "dd.MM.yyyy", "d.M.yyyy", "dd.MM.yyyy HH:mm:ss",
                               "dd.MM.yyyy HH:mm", "yyyy-MM-dd HH:mm:ss.zzz"}) {
        const QDateTime value = QDateTime::fromString(t, QLatin1String(format));
        if (value.isValid())
            return MakeDateTime(value.date(), value.time());
    }
    return {};
}

} // namespace

// --- field definitions ---------------------------------------------------------------------

void TFieldDefs::Add(const QString& name, TFieldType type, int size, bool required) {
    FItems.push_back(TFieldDef{name, type, size, required});
}

// With two definitions of one name, the first is found. Case is ignored, as in FindField, so that
// binding and lookup agree.
int TFieldDefs::IndexOf(const QString& name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// Folds the many column types into the few forms that values are kept in; the getters and SetValue
// branch on this class, not on the type. Currency and BCD columns are handled as double. An
// unlisted type becomes Other and travels as a plain QVariant.
TFieldStorage FieldStorage(TFieldType type) {
    switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftMemo:
    case ftFmtMemo:
    case ftWideMemo:
    case ftGuid:
        return TFieldStorage::Text;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
        return TFieldStorage::Integer;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        return TFieldStorage::Float;
    case ftBoolean:
        return TFieldStorage::Boolean;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        return TFieldStorage::DateTime;
    default:
        return TFieldStorage::Other;
    }
}

// Example: 1899-12-29 06:00 lies one day before day zero, so days is -1 and fraction 0.25, and the
// result is -1.25, not -0.75. An invalid value gives 0, the same number as day zero at midnight.
double DateTimeToDays(const QDateTime& value) {
    if (!value.isValid())
        return 0;
    const double days = static_cast<double>(kDayZero.daysTo(value.date()));
    const double fraction = value.time().msecsSinceStartOfDay() / 86400000.0;
    // The layer's negative dates count the day backwards and the time forwards.
    return days >= 0 ? days + fraction : days - fraction;
}

// Reads back what dateTimeText shows. The locale's own format goes first, so that a text whose day
// and month could be swapped is taken the way it was displayed; a bare time lands on day zero, and
// the fixed forms of textToDateTime are the last resort.
QDateTime DateTimeFromDisplayText(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const QString date = shortDateFormat();
    for (const QString& format : {date, date + QStringLiteral(" hh:mm:ss")}) {
        const QDateTime value = QDateTime::fromString(t, format);
        if (value.isValid())
            return MakeDateTime(value.date(), value.time());
    }
    const QTime time = QTime::fromString(t, QStringLiteral("hh:mm:ss"));
    if (time.isValid())
        return MakeDateTime(kDayZero, time);
    return textToDateTime(t);
}

// Inverse of DateTimeToDays: -1.25 splits into whole -1 and fraction 0.25, which is 1899-12-29
// 06:00. NaN, infinities and numbers beyond 1e8 days give an invalid value instead of a
// meaningless date.
QDateTime DaysToDateTime(double days) {
    if (!std::isfinite(days) || std::fabs(days) > 1e8)
        return {};
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    const QDate date = kDayZero.addDays(static_cast<qint64>(whole));
    const int msecs = static_cast<int>(std::llround(fraction * 86400000.0));
    // The time is added instead of set because rounding can reach a full day: a fraction of
    // 0.9999999999 becomes 86400000 ms, which a QTime cannot hold but which rolls over to the next
    // midnight here.
    return MakeDateTime(date).addMSecs(msecs);
}

// --- fields --------------------------------------------------------------------------------

TField::TField(TDataSet* dataSet, const QString& name, TFieldType type, int size, TFieldKind kind)
    : FDataSet(dataSet), FFieldName(name), FDataType(type), FFieldKind(kind),
      FStorage(FieldStorage(type)), FSize(size) {}

// While a filter runs, the slots still belong to the record before the move, since afterScroll
// refills them after a record is accepted; the field therefore reads as empty. A negative
// FCalcIndex means that the field is not bound.
QVariant TField::calcValue() const {
    const TDataSetState state = FDataSet->FState;
    if (state == dsFilter || FCalcIndex < 0 || !FDataSet->FActive)
        return {};
    return FDataSet->FCalcValues[static_cast<size_t>(FCalcIndex)];
}

void TField::conversionError(const QString& text, const char* what) const {
    raise(QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)));
}

QVariant TField::Value() const {
    if (IsNull())
        return {};
    if (Calculated())
        return calcValue();
    // FFieldNo counts from 1 and is 0 while unbound; the source's Field... methods count columns
    // from 0.
    const int no = FFieldNo - 1;
    switch (FStorage) {
    case TFieldStorage::Text:
        return FDataSet->FieldString(no);
    case TFieldStorage::Integer: {
        const int64_t v = FDataSet->FieldInteger(no);
        // Large integer columns keep 64 bits in the variant; the other integer types come out as a
        // plain int.
        if (FDataType == ftLargeint)
            return QVariant::fromValue<qlonglong>(v);
        return QVariant::fromValue<int>(static_cast<int>(v));
    }
    case TFieldStorage::Float:
        return FDataSet->FieldFloat(no);
    case TFieldStorage::Boolean:
        return FDataSet->FieldBoolean(no);
    case TFieldStorage::DateTime: {
        const QDateTime v = FDataSet->FieldDateTime(no);
        if (FDataType == ftDate)
            return v.date();
        if (FDataType == ftTime)
            return v.time();
        return v;
    }
    case TFieldStorage::Other:
        break;
    }
    return FDataSet->FieldValue(no);
}

// The getters below are called for every field of every record: the common case (a data field
// read with the getter of its storage class) stays small, the rest is out of line.
QString TField::AsString() const {
    // A handler in OnGetText replaces the text altogether, so the short path has to be skipped
    // when one is set.
    if (FStorage == TFieldStorage::Text && !OnGetText && directData()) {
        FDataSet->checkActive();
        // FieldString gives the empty text for a null value, so no separate null test.
        return FDataSet->FOnRecord ? FDataSet->FieldString(FFieldNo - 1) : QString();
    }
    return asStringGeneral();
}

[[gnu::noinline]] QString TField::asStringGeneral() const {
    // The handler runs before any null or active test, so it has to cope with a null field itself.
    // The flag is false here and true from DisplayText, which lets it give a different text for
    // display.
    if (OnGetText) {
        QString text;
        OnGetText(*this, text, false);
        return text;
    }
    if (FStorage == TFieldStorage::Text && !Calculated()) {
        FDataSet->checkActive();
        // FieldString gives the empty text for a null value, so no separate null test.
        return FDataSet->FOnRecord ? FDataSet->FieldString(FFieldNo - 1) : QString();
    }
    if (IsNull())
        return {};
    switch (FStorage) {
    case TFieldStorage::Text:
        return calcValue().toString();
    case TFieldStorage::Integer:
        // Integers are written the same way in every locale, while floatText uses the locale's
        // decimal sign.
        return QString::number(AsLargeInt());
    case TFieldStorage::Float:
        return floatText(AsFloat());
    case TFieldStorage::Boolean:
        return AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    case TFieldStorage::DateTime:
        return dateTimeText(FDataType, AsDateTime());
    case TFieldStorage::Other:
        break;
    }
    return Value().toString();
}

QString TField::DisplayText() const {
    if (OnGetText) {
        QString text;
        OnGetText(*this, text, true);
        return text;
    }
    // The rendering of AsString is already the display form for every type.
    return AsString();
}

// Null reads as 0 here and in AsFloat, so a caller that must tell null from zero has to ask IsNull
// first.
int64_t TField::AsLargeInt() const {
    if (FStorage == TFieldStorage::Integer && directData()) {
        FDataSet->checkActive();
        const int no = FFieldNo - 1;
        return FDataSet->dataIsNull(no) ? 0 : FDataSet->FieldInteger(no);
    }
    return asLargeIntGeneral();
}

// Handles calculated fields and the other storage classes. Floats are rounded, halves away from
// zero (2.5 gives 3, -2.5 gives -3), whereas a date-time is cut to its day number. Text must be a
// whole number, or a conversion error is raised.
[[gnu::noinline]] int64_t TField::asLargeIntGeneral() const {
    if (IsNull())
        return 0;
    if (!Calculated()) {
        const int no = FFieldNo - 1;
        switch (FStorage) {
        case TFieldStorage::Integer:
            return FDataSet->FieldInteger(no);
        case TFieldStorage::Float: {
            const double v = FDataSet->FieldFloat(no);
            // The limit lies just below 2^63 (about 9.223e18), past which llround has no defined
            // result. Written as a negated "less than", the test also catches NaN, for which every
            // comparison is false.
            if (!(std::fabs(v) < 9.2e18))
                conversionError(floatText(v), "integer value");
            return std::llround(v);
        }
        case TFieldStorage::Boolean:
            return FDataSet->FieldBoolean(no) ? 1 : 0;
        default:
            break;
        }
    }
    if (FStorage == TFieldStorage::DateTime)
        return static_cast<int64_t>(DateTimeToDays(AsDateTime()));
    // What arrives here is a calculated value, a text or a value of class Other. The variant's own
    // type is looked at below because an Other value may hold anything.
    const QVariant v = Calculated() ? calcValue() : Value();
    int64_t result = 0;
    if (FStorage == TFieldStorage::Float) {
        const double d = v.toDouble();
        if (!(std::fabs(d) < 9.2e18))
            conversionError(floatText(d), "integer value");
        return std::llround(d);
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toLongLong();
    if (!textToInteger(v.toString(), result))
        conversionError(v.toString(), "integer value");
    return result;
}

// Raises instead of wrapping: a large integer field holding 2147483648 would otherwise come out as
// -2147483648.
int32_t TField::AsInteger() const {
    const int64_t v = AsLargeInt();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        raise(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is "
                             "-2147483648 to 2147483647")
                  .arg(v)
                  .arg(DisplayName()));
    return static_cast<int32_t>(v);
}

double TField::AsFloat() const {
    if (FStorage == TFieldStorage::Float && directData()) {
        FDataSet->checkActive();
        const int no = FFieldNo - 1;
        return FDataSet->dataIsNull(no) ? 0 : FDataSet->FieldFloat(no);
    }
    return asFloatGeneral();
}

// Dates convert to day numbers, so 1900-01-01 12:00 gives 2.5. Text goes through textToFloat and
// raises if it is not a finite number.
[[gnu::noinline]] double TField::asFloatGeneral() const {
    if (IsNull())
        return 0;
    if (!Calculated()) {
        const int no = FFieldNo - 1;
        switch (FStorage) {
        case TFieldStorage::Float:
            return FDataSet->FieldFloat(no);
        case TFieldStorage::Integer:
            return static_cast<double>(FDataSet->FieldInteger(no));
        case TFieldStorage::Boolean:
            return FDataSet->FieldBoolean(no) ? 1 : 0;
        case TFieldStorage::DateTime:
            return DateTimeToDays(FDataSet->FieldDateTime(no));
        default:
            break;
        }
    }
    if (FStorage == TFieldStorage::DateTime)
        return DateTimeToDays(AsDateTime());
    const QVariant v = Calculated() ? calcValue() : Value();
    if (FStorage == TFieldStorage::Integer || FStorage == TFieldStorage::Float ||
        v.typeId() == QMetaType::Bool)
        return v.toDouble();
    double result = 0;
    if (!textToFloat(v.toString(), result))
        conversionError(v.toString(), "floating point value");
    return result;
}

// For numbers anything but 0 is true, 0.5 included. Text has to be one of the words textToBoolean
// knows; otherwise a conversion error is raised, not a silent false.
bool TField::AsBoolean() const {
    if (IsNull())
        return false;
    if (!Calculated()) {
        const int no = FFieldNo - 1;
        switch (FStorage) {
        case TFieldStorage::Boolean:
            return FDataSet->FieldBoolean(no);
        case TFieldStorage::Integer:
            return FDataSet->FieldInteger(no) != 0;
        case TFieldStorage::Float:
            return FDataSet->FieldFloat(no) != 0;
        default:
            break;
        }
    }
    const QVariant v = Calculated() ? calcValue() : Value();
    if (FStorage == TFieldStorage::Boolean || FStorage == TFieldStorage::Integer ||
        FStorage == TFieldStorage::Float)
        return v.toBool();
    bool result = false;
    if (!textToBoolean(v.toString(), result))
        conversionError(v.toString(), "boolean value");
    return result;
}

QDateTime TField::AsDateTime() const {
    if (FStorage == TFieldStorage::DateTime && directData()) {
        FDataSet->checkActive();
        const int no = FFieldNo - 1;
        return FDataSet->dataIsNull(no) ? QDateTime() : FDataSet->FieldDateTime(no);
    }
    return asDateTimeGeneral();
}

// Numbers are taken as days since day zero, the inverse of what AsFloat gives for a date. A number
// out of range yields an invalid value, while text that cannot be read raises.
[[gnu::noinline]] QDateTime TField::asDateTimeGeneral() const {
    if (IsNull())
        return {};
    if (!Calculated()) {
        const int no = FFieldNo - 1;
        switch (FStorage) {
        case TFieldStorage::DateTime:
            return FDataSet->FieldDateTime(no);
        case TFieldStorage::Integer:
            return DaysToDateTime(static_cast<double>(FDataSet->FieldInteger(no)));
        case TFieldStorage::Float:
            return DaysToDateTime(FDataSet->FieldFloat(no));
        default:
            break;
        }
    }
    // Calculated values, texts and class Other. The variant's type is tested before the storage
    // class, since a value that is already a date or time needs no parsing; a bare time is put on
    // day zero.
    const QVariant v = Calculated() ? calcValue() : Value();
    if (v.typeId() == QMetaType::QDateTime)
        return MakeDateTime(v.toDateTime().date(), v.toDateTime().time());
    if (v.typeId() == QMetaType::QDate)
        return MakeDateTime(v.toDate());
    if (v.typeId() == QMetaType::QTime)
        return MakeDateTime(kDayZero, v.toTime());
    if (FStorage == TFieldStorage::Integer || FStorage == TFieldStorage::Float)
        return DaysToDateTime(v.toDouble());
    const QDateTime result = textToDateTime(v.toString());
    if (!result.isValid())
        conversionError(v.toString(), "date and time");
    return result;
}

// Checks that the state allows a write, converts the value to the storage class and then puts it
// in the calculated slot or hands it to the source. The conversion comes before the store, so a
// value that cannot be read raises and leaves the old one in place.
void TField::SetValue(const QVariant& value) {
    TDataSet& ds = *FDataSet;
    ds.checkActive();
    const TDataSetState state = ds.FState;
    switch (state) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
        break;
    default:
        raiseNotEditing();
    }
    if (!Calculated()) {
        // A filter or calculation callback may set calculated fields but not the record's own
        // data.
        if (state == dsCalcFields || state == dsFilter)
            raiseNotEditing();
        // In dsSetKey the value is a search key and not a change of the record, so a read-only
        // field accepts it.
        if (FReadOnly && state != dsSetKey)
            raise(QStringLiteral("Field '%1' cannot be modified").arg(DisplayName()));
    }
    // Keep the value in the field's storage class so that every getter sees one form.
    QVariant stored;
    // A null or invalid value skips the conversion and goes on as an empty variant, which is how a
    // field is cleared.
    if (value.isValid() && !value.isNull()) {
        bool ok = true;
        switch (FStorage) {
        case TFieldStorage::Text:
            stored = value.toString();
            break;
        case TFieldStorage::Integer: {
            int64_t v = 0;
            // Strings take the layer's own parser, so that surrounding blanks are allowed and the
            // accepted forms match those of the getters.
            if (value.typeId() == QMetaType::QString)
                ok = textToInteger(value.toString(), v);
            else
                v = value.toLongLong(&ok);
            if (!ok)
                conversionError(value.toString(), "integer value");
            // Stored as 64 bits whatever the field's integer type; the range for 32 bits is
            // checked when AsInteger reads it.
            stored = QVariant::fromValue<qlonglong>(v);
            break;
        }
        case TFieldStorage::Float: {
            double v = 0;
            if (value.typeId() == QMetaType::QString)
                ok = textToFloat(value.toString(), v);
            else
                v = value.toDouble(&ok);
            if (!ok)
                conversionError(value.toString(), "floating point value");
            stored = v;
            break;
        }
        case TFieldStorage::Boolean: {
            bool v = false;
            if (value.typeId() == QMetaType::QString) {
                if (!textToBoolean(value.toString(), v))
                    conversionError(value.toString(), "boolean value");
            } else {
                v = value.toBool();
            }
            stored = v;
            break;
        }
        case TFieldStorage::DateTime: {
            QDateTime v;
            switch (value.typeId()) {
            case QMetaType::QDateTime:
                v = MakeDateTime(value.toDateTime().date(), value.toDateTime().time());
                break;
            case QMetaType::QDate:
                v = MakeDateTime(value.toDate());
                break;
            case QMetaType::QTime:
                v = MakeDateTime(kDayZero, value.toTime());
                break;
            case QMetaType::QString:
                v = textToDateTime(value.toString());
                break;
            default:
                // Other types are taken as a day number; 2.5 becomes 1900-01-01 12:00.
                v = DaysToDateTime(value.toDouble());
                break;
            }
            if (!v.isValid())
                conversionError(value.toString(), "date and time");
            stored = v;
            break;
        }
        case TFieldStorage::Other:
            stored = value;
            break;
        }
    }
    // A calculated value lives in the data set and not in the source, so it causes neither
    // SetFieldData nor a DataEvent; afterScroll sends one event once the whole calculation is
    // done.
    if (Calculated()) {
        if (FFieldKind == fkCalculated && FCalcIndex >= 0)
            ds.FCalcValues[static_cast<size_t>(FCalcIndex)] = stored;
        return;
    }
    ds.SetFieldData(FFieldNo - 1, stored);
    // Writes made under dsNewValue stay silent; an ordinary edit tells the listeners after each
    // field.
    if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
        ds.DataEvent();
}

// --- data set ------------------------------------------------------------------------------

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() = default;

void TDataSet::raiseClosed() {
    raise(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::UpdateFieldDefs() {
    if (!FFieldDefsStale)
        return;
    // Filled in a local list first: if the source throws, the old definitions and the stale flag
    // stay, and the next call tries again.
    TFieldDefs defs;
    InternalInitFieldDefs(defs);
    FFieldDefs = std::move(defs);
    FFieldDefsStale = false;
}

// Returns a pointer that the data set owns. If several columns share a name, the first one is
// found.
TField* TDataSet::FindField(const QString& name) const {
    for (const auto& field : FFields)
        if (field->FFieldName.compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const {
    TField* field = FindField(name);
    if (!field) {
        const QString owner = FName.isEmpty() ? QString() : FName + QStringLiteral(": ");
        raise(owner + QStringLiteral("Field '%1' not found").arg(name));
    }
    return field;
}

// Fields can be added while the data set is closed, because numbers and slots are handed out in
// bindFields during Open. An empty name is refused with the same message as a duplicate. The
// pointer returned stays valid when FFields grows, as the vector holds owning pointers and not the
// fields themselves.
TField* TDataSet::addField(const QString& name, TFieldType type, int size, TFieldKind kind) {
    if (FActive)
        raise(QStringLiteral("Cannot perform this operation on an open dataset"));
    if (name.isEmpty() || FindField(name))
        raise(QStringLiteral("Duplicate field name '%1'").arg(name));
    auto field = std::unique_ptr<TField>(new TField(this, name, type, size, kind));
    field->FPersistent = true;
    field->FIndex = static_cast<int>(FFields.size());
    FFields.push_back(std::move(field));
    // One persistent field, even a calculated one, is enough to stop bindFields from creating
    // fields for the source's columns; whoever adds one has to add the data fields wanted as well.
    ++FPersistentCount;
    return FFields.back().get();
}

TField* TDataSet::CreateField(const TFieldDef& def) {
    return addField(def.Name, def.DataType, def.Size, fkData);
}

TField* TDataSet::AddCalculatedField(const QString& name, TFieldType type, int size,
                                     const QString& displayLabel) {
    TField* field = addField(name, type, size, fkCalculated);
    field->FDisplayLabel = displayLabel;
    return field;
}

// Without persistent fields, each column gets an automatic one. Persistent data fields are matched
// to columns by name: with columns A, B, C a field B gets number 2. A missing column or a
// different storage class raises, which makes Open undo itself.
void TDataSet::bindFields() {
    if (FPersistentCount == 0) {
        for (int i = 0; i < FFieldDefs.Count(); ++i) {
            const TFieldDef& def = FFieldDefs[i];
            // A source with two columns of one name keeps the first reachable by name.
            auto field =
                std::unique_ptr<TField>(new TField(this, def.Name, def.DataType, def.Size, fkData));
            field->FFieldNo = i + 1;
            field->FIndex = static_cast<int>(FFields.size());
            FFields.push_back(std::move(field));
        }
    }
    FCalcCount = 0;
    for (const auto& field : FFields) {
        if (field->Calculated()) {
            field->FCalcIndex = FCalcCount++;
            continue;
        }
        if (!field->FPersistent)
            continue;
        const int def = FFieldDefs.IndexOf(field->FFieldName);
        if (def < 0)
            raise(QStringLiteral("Field '%1' not found").arg(field->DisplayName()));
        // Storage classes are compared and not exact types, so an ftInteger field binds to an
        // ftLargeint column, but not to a text column.
        if (FieldStorage(FFieldDefs[def].DataType) != field->FStorage)
            raise(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                      .arg(field->DisplayName(), FieldTypeName(field->FDataType),
                           FieldTypeName(FFieldDefs[def].DataType)));
        field->FFieldNo = def + 1;
    }
    FCalcValues.assign(static_cast<size_t>(FCalcCount), QVariant());
}

// Destroys the automatic fields, so pointers to them end with Close. Persistent fields stay and go
// back to the unbound state, ready for another Open with perhaps different columns.
void TDataSet::unbindFields() {
    std::erase_if(FFields, [](const std::unique_ptr<TField>& f) { return !f->FPersistent; });
    for (const auto& field : FFields) {
        field->FFieldNo = 0;
        field->FCalcIndex = -1;
    }
    FCalcValues.clear();
    FCalcCount = 0;
}

void TDataSet::Open() {
    if (FActive)
        return;
    if (BeforeOpen)
        BeforeOpen(*this);
    FState = dsOpening;
    // Until InternalOpen has returned there is nothing to close, so a failure in this first part
    // just resets the state. The second part has an open source and has to undo the bindings and
    // close it too.
    try {
        UpdateFieldDefs();
        InternalOpen();
    } catch (...) {
        FState = dsInactive;
        throw;
    }
    try {
        bindFields();
        // Set before First, which raises on a closed data set.
        FActive = true;
        FState = dsBrowse;
        First();
    } catch (...) {
        FActive = false;
        FState = dsInactive;
        unbindFields();
        InternalClose();
        throw;
    }
    if (AfterOpen)
        AfterOpen(*this);
}

void TDataSet::Close() {
    if (!FActive)
        return;
    if (BeforeClose)
        BeforeClose(*this);
    // Marked closed before the source is, so that an exception from InternalClose does not leave a
    // data set that claims to be open. Both end flags true and index -1 mean "no record".
    FActive = false;
    FState = dsInactive;
    FEof = FBof = true;
    FIndex = -1;
    FOnRecord = false;
    InternalClose();
    unbindFields();
    if (AfterClose)
        AfterClose(*this);
}

// Position -1 is "before the first record", from which srcNext moves to record 0. The src...
// methods leave FIndex alone; each caller brings it in line.
void TDataSet::srcRewind() {
    InternalRewind();
    FSourcePos = -1;
    FOnRecord = false;
}

bool TDataSet::srcNext() {
    if (!InternalNext())
        return false;
    ++FSourcePos;
    FOnRecord = true;
    return true;
}

bool TDataSet::srcSeek(int64_t index) {
    if (InternalSeek(index)) {
        FSourcePos = index;
        FOnRecord = true;
        return true;
    }
    // Where a failed seek leaves the source is its own affair: start over next time.
    FSourcePos = std::numeric_limits<int64_t>::max();
    FOnRecord = false;
    return false;
}

// Under dsFilter, data fields refuse writes and calculated fields read as empty while the handler
// looks at the candidate record. The previous state returns even if the handler throws.
bool TDataSet::acceptRecord() {
    if (!FFiltered || !OnFilterRecord)
        return true;
    bool accept = true;
    const TDataSetState saved = FState;
    FState = dsFilter;
    try {
        OnFilterRecord(*this, accept);
    } catch (...) {
        FState = saved;
        throw;
    }
    FState = saved;
    return accept;
}

// Every finished move ends here. The slots are emptied first, so that a field the handler does not
// set is null and does not keep the previous record's value; the event comes last, so that
// listeners see the new values.
void TDataSet::afterScroll() {
    if (FCalcCount > 0) {
        for (QVariant& v : FCalcValues)
            v = QVariant();
        if (OnCalcFields && FOnRecord) {
            const TDataSetState saved = FState;
            FState = dsCalcFields;
            try {
                OnCalcFields(*this);
            } catch (...) {
                FState = saved;
                throw;
            }
            FState = saved;
        }
    }
    DataEvent();
}

void TDataSet::DataEvent() {
    if (FDisableCount == 0 && OnDataEvent)
        OnDataEvent(*this);
}

// Calls nest: the listeners get a single event when the outermost one is undone, however many
// changes were made in between. A surplus call does nothing.
void TDataSet::EnableControls() {
    if (FDisableCount > 0 && --FDisableCount == 0)
        DataEvent();
}

void TDataSet::First() {
    checkActive();
    Cancel();
    srcRewind();
    FIndex = -1;
    FBof = true;
    // Both flags start true, which stands for an empty set; finding an accepted record clears FEof
    // and leaves FBof set.
    FEof = true;
    while (srcNext()) {
        // Rejected records are counted too: if the filter accepts just the third record, FIndex is
        // 2 and RecNo is 3.
        ++FIndex;
        if (acceptRecord()) {
            FEof = false;
            break;
        }
    }
    afterScroll();
}

void TDataSet::Next() {
    checkActive();
    Cancel();
    if (FEof)
        return;
    const int64_t start = FIndex;
    bool moved = false;
    while (srcNext()) {
        ++FIndex;
        moved = true;
        if (acceptRecord()) {
            FBof = false;
            afterScroll();
            return;
        }
    }
    // No later record: stay on the current one.
    if (moved) {
        srcSeek(start);
        FIndex = start;
        afterScroll();
    }
    FEof = true;
}

// Walks from index by step until the filter accepts a record. On failure FIndex may be left on the
// last record tried, so the caller has to restore it or start again.
bool TDataSet::seekAccepted(int64_t index, int step) {
    for (; index >= 0; index += step) {
        if (!srcSeek(index))
            return false;
        FIndex = index;
        if (acceptRecord())
            return true;
    }
    return false;
}

void TDataSet::Prior() {
    checkActive();
    Cancel();
    if (FBof)
        return;
    const int64_t start = FIndex;
    if (start > 0 && seekAccepted(start - 1, -1)) {
        FEof = false;
        afterScroll();
        return;
    }
    // Earlier records were tried and all refused, so the cursor returns to where it began.
    if (FIndex != start) {
        srcSeek(start);
        FIndex = start;
        afterScroll();
    }
    FBof = true;
}

// Sets FEof as soon as the last record is reached, whereas Next sets it on the attempt to go
// beyond. If no record is accepted, First runs and leaves the flags of an empty set.
void TDataSet::Last() {
    checkActive();
    Cancel();
    const int64_t count = RecordCount();
    FBof = false;
    if (count > 0 && seekAccepted(count - 1, -1)) {
        FEof = true;
        afterScroll();
        return;
    }
    First();
}

// Counts from 1 over all records of the source, including those the filter hides; 0 means no
// current record.
int64_t TDataSet::RecNo() const {
    if (!FActive || IsEmpty())
        return 0;
    return FIndex + 1;
}

// A number out of range is ignored without an error. The filter is not asked, so this can land on
// a record that Next and Prior would skip.
void TDataSet::SetRecNo(int64_t recNo) {
    checkActive();
    Cancel();
    if (recNo < 1 || recNo > RecordCount())
        return;
    if (!srcSeek(recNo - 1))
        return;
    FIndex = recNo - 1;
    FEof = FBof = false;
    afterScroll();
}

// Takes over a position without moving the source, so the source has to stand on that record
// already; a negative index means that no record is left.
void TDataSet::Resync(int64_t index) {
    FIndex = index;
    FSourcePos = index;
    FOnRecord = index >= 0;
    FEof = FBof = index < 0;
    afterScroll();
}

// Counts the source's records without regard to the filter. A source that does not know its count
// is read through to the end and then brought back to the current record, which can be slow for a
// long sequential one.
int64_t TDataSet::RecordCount() {
    checkActive();
    const int64_t known = InternalRecordCount();
    if (known >= 0)
        return known;
    srcRewind();
    int64_t count = 0;
    while (srcNext())
        ++count;
    if (FIndex >= 0)
        srcSeek(FIndex);
    else
        srcRewind();
    return count;
}

// Default for a source that can just step forward. From record 5, index 7 takes two steps, while
// index 3 takes a rewind and four steps, since the count restarts at -1. FSourcePos is left to
// srcSeek, which sets it on success.
bool TDataSet::InternalSeek(int64_t index) {
    if (index < 0)
        return false;
    int64_t at = FSourcePos;
    if (index == at)
        return true;
    if (index < at) {
        InternalRewind();
        at = -1;
    }
    while (at < index) {
        if (!InternalNext())
            return false;
        ++at;
    }
    return true;
}

void TDataSet::SetFiltered(bool value) {
    if (FFiltered == value)
        return;
    // The current record may not pass the new setting, so an open data set starts again at the
    // first accepted one.
    FFiltered = value;
    if (FActive)
        First();
}

// Bookmarks of a sequential source: the record's 0-based index.
TBookmark TDataSet::GetBookmark() const {
    if (!FActive || IsEmpty())
        return {};
    // The eight raw bytes of FIndex. A bookmark thus names a place and not a record: after a
    // deletion further up, the same bookmark points to a different record.
    TBookmark bookmark(sizeof(int64_t), Qt::Uninitialized);
    std::memcpy(bookmark.data(), &FIndex, sizeof(int64_t));
    return bookmark;
}

namespace {
// A bookmark of the wrong size, the empty one included, gives -1, which BookmarkValid refuses.
int64_t bookmarkIndex(const TBookmark& bookmark) {
    int64_t index = -1;
    if (bookmark.size() == sizeof(int64_t))
        std::memcpy(&index, bookmark.constData(), sizeof(int64_t));
    return index;
}
} // namespace

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
    const int64_t index = bookmarkIndex(bookmark);
    // The order matters: RecordCount raises on a closed data set and may read the whole source, so
    // the cheap tests come first.
    return FActive && index >= 0 && index < RecordCount();
}

// Like SetRecNo, this does not consult the filter, but a bookmark that leads nowhere raises
// instead of being ignored.
void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    checkActive();
    Cancel();
    const int64_t index = bookmarkIndex(bookmark);
    if (!BookmarkValid(bookmark) || !srcSeek(index))
        raise(QStringLiteral("Record not found"));
    FIndex = index;
    FEof = FBof = false;
    afterScroll();
}

// An empty bookmark sorts before any other, and two empty ones are equal; otherwise the record
// order decides.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
    if (a.isEmpty() || b.isEmpty())
        return (a.isEmpty() ? 0 : 1) - (b.isEmpty() ? 0 : 1);
    const int64_t x = bookmarkIndex(a);
    const int64_t y = bookmarkIndex(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// --- default value conversions of a source ---------------------------------------------------

QString TDataSet::FieldString(int fieldNo) const {
    // These defaults let a source get by with FieldValue alone; one with typed storage can
    // override them to avoid the variant. A null value must come out as the empty text here,
    // because TField::AsString relies on that instead of testing for null.
    return FieldValue(fieldNo).toString();
}

int64_t TDataSet::FieldInteger(int fieldNo) const {
    return FieldValue(fieldNo).toLongLong();
}

double TDataSet::FieldFloat(int fieldNo) const {
    return FieldValue(fieldNo).toDouble();
}

bool TDataSet::FieldBoolean(int fieldNo) const {
    return FieldValue(fieldNo).toBool();
}

QDateTime TDataSet::FieldDateTime(int fieldNo) const {
    const QVariant v = FieldValue(fieldNo);
    // A variant with just a date or just a time is completed to a full date-time, the time on day
    // zero, so that a field sees one form whatever the source delivers.
    if (v.typeId() == QMetaType::QDate)
        return MakeDateTime(v.toDate());
    if (v.typeId() == QMetaType::QTime)
        return MakeDateTime(kDayZero, v.toTime());
    const QDateTime dt = v.toDateTime();
    return dt.isValid() ? MakeDateTime(dt.date(), dt.time()) : QDateTime();
}

// --- editing -------------------------------------------------------------------------------

void TDataSet::Edit() {
    checkActive();
    if (FState == dsEdit || FState == dsInsert)
        return;
    if (!CanModify())
        raise(QStringLiteral("Cannot modify a read-only dataset"));
    // There is no record to change in an empty set, so editing starts a new one and the state
    // becomes dsInsert.
    if (IsEmpty()) {
        Append();
        return;
    }
    // The state changes after the source has agreed: if InternalEdit throws, the data set stays in
    // browse state.
    InternalEdit();
    FState = dsEdit;
    DataEvent();
}

void TDataSet::Append() {
    checkActive();
    // An edit still open is thrown away here, not posted.
    Cancel();
    if (!CanModify())
        raise(QStringLiteral("Cannot modify a read-only dataset"));
    InternalAppend();
    FState = dsInsert;
    DataEvent();
}

void TDataSet::Post() {
    checkActive();
    if (FState != dsEdit && FState != dsInsert)
        raiseNotEditing();
    // If the source refuses the record, the exception leaves the edit state as it is, so the
    // values can be corrected and posted again or cancelled.
    InternalPost();
    FState = dsBrowse;
    DataEvent();
}

// Does nothing outside an edit, which is why the moving methods can call it unconditionally; the
// effect is that moving away discards changes that were not posted.
void TDataSet::Cancel() {
    if (FState != dsEdit && FState != dsInsert)
        return;
    InternalCancel();
    FState = dsBrowse;
    DataEvent();
}

void TDataSet::Delete() {
    checkActive();
    if (!CanModify())
        raise(QStringLiteral("Cannot modify a read-only dataset"));
    if (IsEmpty())
        raise(QStringLiteral("Cannot perform this operation on an empty dataset"));
    Cancel();
    // Neither FIndex nor the end flags are touched here, so a source that deletes has to set the
    // new position itself, for which Resync is suited.
    InternalDelete();
    DataEvent();
}

// This and the defaults below refuse every change, so a read-only source need not override them;
// one that reports CanModify has to supply its own.
void TDataSet::InternalEdit() {
    raise(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::InternalAppend() {
    raise(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::InternalPost() {
    raise(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::InternalDelete() {
    raise(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::SetFieldData(int, const QVariant&) {
    raise(QStringLiteral("Cannot modify a read-only dataset"));
}

} // namespace kv
