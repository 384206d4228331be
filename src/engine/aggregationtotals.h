#pragma once
// The totals of one summary over one line of cells, and the per-cell statistics of the second
// pass over the facts.
//
// A line's cells are identified by their cell offsets (ascending, shared by all summaries of
// the line). Sums and counts come from the first pass and are exact roll-ups (a sum is kept
// correctly rounded, with the error term that the rounding left, so that coarser lines rolled up
// from it stay correctly rounded too); the statistics (TFunctionValues) are filled on demand by
// TSummaryStates.

#include "foundation/enumerations.h"

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

namespace kv {

// A summary value with this bit pattern stands for a missing value (a quiet NaN, which never
// compares equal, hence the bit test).
inline constexpr uint64_t kNullMarkerBits = 0x7FFFFFFFFFFFFFFFull;
inline bool IsNullMarker(double value) {
    return std::bit_cast<uint64_t>(value) == kNullMarkerBits;
}

inline constexpr int kCustomFunctionCount = 5;

// A statistic that has no finite value (an infinite or NaN value among the cell's, or a result
// beyond the double range) is left that way, and the cell reads as empty under that function
// only.
struct TFunctionValues {
    double Min = 0;
    double Max = 0;
    double Variance = 0;
    // Kept beside the variance: it stays finite for values whose variance overflows.
    double StdDev = 0;
    double Skewness = 0;
    double Kurtosis = 0;
    double ADev = 0;
    double Median = 0;
    std::array<double, kCustomFunctionCount> Customs{};
};

// Called once per user function per cell: FunctionType is stCustom1 + k, Aggregates holds the
// cell's fact values (in ascending value order when the median was computed with them, else in
// fact order), EmptyCell comes in false and Value in 0; the Value left becomes the result.
using TCalcAggregateFunction = std::function<void(
    TFunction functionType, const std::vector<double>& aggregates, bool& emptyCell, double& value)>;

namespace detail {
// The statistics of N values from their accumulators: sums of u, |u|, u^2, u^3, u^4 with
// u = (x - mean) / Scale, where the power of two Scale keeps the powers within range (see
// MomentScale); user functions are left alone.
void WriteStatistics(int64_t n, double min, double max, double median, double scale, double aDev,
                     double ep, double var, double skew, double curt, TFunctionValues& values);
// The scale for deviations up to MaxDeviation: a power of two, at least 1, that brings them
// below 2 in magnitude, so that their fourth powers cannot overflow. 1 when MaxDeviation is not
// finite (the moments have no value then anyway).
double MomentScale(double maxDeviation);
} // namespace detail

// Statistics of one cell from values centred on the cell's exact mean.
class TDoTwoPassHelper {
public:
    // ACount values are announced; AAvgValue is their mean from the first pass. CustomCount user
    // functions are evaluated through CustomFunction (ignored when empty).
    TDoTwoPassHelper(int64_t count, double avgValue, const TCalcAggregateFunction* customFunction,
                     int customCount);

    void Add(double x);
    int64_t Processed() const { return fProcessed; }
    int64_t Count() const { return fCount; }
    // Writes the statistics; false (values untouched) when a different number of values than
    // announced was added. Nothing is written when no value was announced.
    bool WriteResultValues(TFunctionValues& values) const;

private:
    void rescale(double deviation);

    double fMin = 0, fMax = 0, fADev = 0, fEp = 0, fVar = 0, fSkew = 0, fCurt = 0;
    // The moments are of deviations divided by fScale, raised (by powers of two, so the sums
    // scale exactly) when a larger deviation comes.
    double fScale = 1;
    double fInvScale = 1;
    bool fNaN = false;
    int64_t fProcessed = 0;
    int64_t fCount;
    double fAvg;
    int64_t fMedianCount;
    double fMedian = 0;
    const TCalcAggregateFunction* fCustomFunction;
    int fCustomCount;
    std::vector<double> fCustomArray;
};

// Sums and counts of one summary over the cells of one line, in the order of the line's offsets.
class TTotals {
public:
    // Offsets are the line's ascending cell offsets, shared and not owned; they must outlive the
    // totals. Sums (rounded), Errs (what the rounding of each sum left) and Counts have one entry
    // per offset.
    TTotals(const std::vector<int64_t>* offsets, std::vector<double> sums, std::vector<double> errs,
            std::vector<int64_t> counts);

    int64_t MemberCount() const { return static_cast<int64_t>(FSums.size()); }
    const std::vector<int64_t>& Offsets() const { return *FOffsets; }
    double Sum(int64_t cell) const { return FSums[static_cast<size_t>(cell)]; }
    double Err(int64_t cell) const { return FErrs[static_cast<size_t>(cell)]; }
    int64_t CellCount(int64_t cell) const { return FCounts[static_cast<size_t>(cell)]; }

    // Position of Offset among the cells, or -1.
    int64_t IndexOf(int64_t offset) const;
    // False when the cell is absent, has no value (no fact of this summary) or holds the null
    // marker; else its sum, count and statistics record (nullptr while none was computed or
    // when they could not be computed for this cell).
    bool Find(int64_t offset, double& value, int64_t& count,
              const TFunctionValues*& functions) const;

    bool HasFunctions() const { return fComputed; }
    bool MedianCalc() const { return fMedianCalc; }
    void ClearFunctions();
    // Installs statistics: one record per cell, Valid[cell] 0 where they could not be computed
    // at all (a statistic without a finite value is left in its record as it is).
    void SetFunctions(std::vector<TFunctionValues> functions, std::vector<uint8_t> valid,
                      bool medianCalc);

private:
    const std::vector<int64_t>* FOffsets;
    std::vector<double> FSums;
    std::vector<double> FErrs;
    std::vector<int64_t> FCounts;
    std::vector<TFunctionValues> fFunctions;
    std::vector<uint8_t> fValid;
    bool fMedianCalc = false;
    bool fComputed = false;
    // The cell IndexOf found last, where the next search starts (reads are made on one thread).
    mutable int64_t FHint = -1;
};

} // namespace kv
