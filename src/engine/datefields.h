#pragma once
// Date-derived source fields: for every date field F of a source data set, seven calculated
// fields that a cube can take as dimensions (Year_F, Quarter_F, Month_F, Week_F, DayOfWeek_F,
// DayofMonth_F, DayAsString_F). Their values come from F's value of each record; texts use the
// process locale (QLocale()) at the time the record is read.

#include "foundation/enumerations.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class TDataSet;
class TField;

struct TDateFieldKind {
    const char* Prefix; // the field is Prefix + the date field's name
    TFieldType Type;
    int Size; // characters of a string field
    const char* DisplayLabel;
};

// In creation order.
inline constexpr size_t kDateFieldKindCount = 7;
extern const std::array<TDateFieldKind, kDateFieldKindCount> kDateFieldKinds;

// The date field types: date, time, date-time and time stamp.
bool IsDateFieldType(TFieldType type);

// Adds the date-derived fields to a closed or open data set and returns the names of its date
// field definitions, in definition order. The data set is closed for the work and reopened
// when it was open, also when something raises. A data set without field objects first gets
// one data field per definition, so that the calculated fields sit beside them. Fields that
// exist already (by name, without regard to case) are left as they are, so a second call adds
// nothing. When any date field exists, OnCalcFields is set to fill the new fields
// (CalcDateFields over the returned names). Raises what reading the definitions raises.
QStringList BuildDateFields(TDataSet& dataSet);

// Fills the date-derived fields of the current record (inside OnCalcFields) for every name of
// DateFieldNames. A null date leaves them null; a field that is missing is skipped.
void CalcDateFields(TDataSet& dataSet, const QStringList& dateFieldNames);

// CalcDateFields for one list of names, finding the fields once instead of on every record
// (again when the data set's fields changed).
class TDateFieldCalculator {
public:
    explicit TDateFieldCalculator(QStringList dateFieldNames = {});
    const QStringList& Names() const { return FNames; }
    void Calc(TDataSet& dataSet);
    // From now on the month and weekday names are the process locale's of this moment instead
    // of the one at each record: a calculator that runs beside others on worker threads asks
    // the locale nothing while it runs. The values of the days met are then remembered too.
    void FixCaptions();

private:
    // A field as found: trusted only while the data set's field at Index is still that
    // object with that name (fields die when a data set closes or is destroyed).
    struct TResolved {
        QString Name;
        int Index = -1;
        TField* Field = nullptr;
        bool Valid(const TDataSet& ds) const;
    };
    struct TDateFieldSet {
        TResolved Date;
        std::array<TResolved, kDateFieldKindCount> Derived;
    };
    static TResolved resolve(const TDataSet& ds, const QString& name);
    bool stale(const TDataSet& ds) const;
    void resolveAll(const TDataSet& ds);

    struct TCaptions {
        std::array<QString, 4> Quarters;
        std::array<QString, 12> Months;
        std::array<QString, 7> Days;
    };

    // What a day gives the fields, once captions are fixed: the texts but one are the captions'.
    struct TDayValues {
        int Year = 0;
        int Month = 1;
        int Week = 0;
        int DayOfWeek = 1;
        int DayOfMonth = 1;
        QString DayAsString;
    };
    const TDayValues& dayValues(const QDate& date);
    // The most days from the first to the last one kept (about 45 years).
    static constexpr qint64 kKnownDays = 16384;
    QVariant fixedValue(size_t kind, const TDayValues& day) const;
    static QVariant freshValue(size_t kind, const QDate& date);
    QStringList FNames;
    const TDataSet* FDataSet = nullptr;
    std::vector<TDateFieldSet> FSets;
    std::optional<TCaptions> FCaptions;
    // With fixed captions: the days met (a source holds few dates, each many times), by Julian
    // day less FFirstDay (an index into FDays plus one, 0 for none), and the day of the record
    // before, which sorted sources repeat.
    void coverDay(qint64 julian);
    std::vector<int32_t> FDaySlots;
    qint64 FFirstDay = 0;
    std::vector<TDayValues> FDays;
    qint64 FLastDay = std::numeric_limits<qint64>::min();
    const TDayValues* FLast = nullptr;
};

// The OnCalcFields handler that BuildDateFields sets.
struct TDateFieldsHandler {
    std::shared_ptr<TDateFieldCalculator> Calculator;
    void operator()(TDataSet& dataSet) const { Calculator->Calc(dataSet); }
};

// For a data set whose records are read in parts at once: when WholeSet's OnCalcFields is the
// handler BuildDateFields set, a handler of the same fields for one part, sharing nothing with
// the others' (the locale's names taken now, see FixCaptions); so many parts compute their
// records' date-derived values at once. Empty for any other handler, whose safety on several
// threads is not known: such a data set is read in one.
std::function<void(TDataSet&)> DateFieldsHandlerForPart(const TDataSet& wholeSet);

// The values, as CalcDateFields computes them.
// "I квартал" .. "IV квартал" for months 1..12; a null string for any other month.
QString QuarterCaption(int month);
// The locale's standalone full month name with a capital first letter.
QString MonthCaption(const QDate& date);
// The locale's standalone full weekday name.
QString DayOfWeekCaption(const QDate& date);
// dd.mm.yyyy
QString DayAsStringCaption(const QDate& date);
// ISO 8601 week of the year (1 January 2021 is in week 53 of 2020).
int IsoWeek(const QDate& date);

} // namespace kv
