#include "engine/aggregationtotals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kv {

void detail::WriteStatistics(int64_t n, double min, double max, double median, double scale,
                             double aDev, double ep, double var, double skew, double curt,
                             TFunctionValues& values) {
    values.Min = min;
    values.Max = max;
    values.Median = median;
    if (n <= 1) {
        // No spread, as long as the value has a deviation at all (an infinite one has none).
        const double none = std::isnan(var) ? var : 0;
        values.Variance = none;
        values.StdDev = none;
        values.Skewness = none;
        values.Kurtosis = none;
        values.ADev = none;
        return;
    }
    const double dn = static_cast<double>(n);
    // In units of the scale: the deviations are below 2 there, so nothing overflows before the
    // scale is applied, and skewness and kurtosis do not depend on it.
    double variance = (var - ep * ep / dn) / (dn - 1);
    // Round-off can leave a vanishing negative variance; it has no root.
    if (variance < 0)
        variance = 0;
    values.Variance = variance * scale * scale;
    values.StdDev = std::sqrt(variance) * scale;
    values.ADev = aDev / dn * scale;
    if (variance != 0) {
        values.Skewness = skew / (dn * variance * std::sqrt(variance));
        values.Kurtosis = curt / (dn * variance * variance) - 3;
    } else {
        values.Skewness = 0;
        values.Kurtosis = 0;
    }
}

double detail::MomentScale(double maxDeviation) {
    if (!(maxDeviation >= 2) || !std::isfinite(maxDeviation))
        return 1;
    int exponent;
    std::frexp(maxDeviation, &exponent);
    // maxDeviation < 2^exponent, so the deviations over 2^(exponent - 1) stay below 2; that
    // scale is finite even for the largest doubles.
    return std::ldexp(1.0, exponent - 1);
}

TDoTwoPassHelper::TDoTwoPassHelper(int64_t count, double avgValue,
                                   const TCalcAggregateFunction* customFunction, int customCount)
    : fCount(count), fAvg(avgValue), fCustomFunction(customFunction),
      fCustomCount(customFunction && *customFunction ? std::clamp(customCount, 0, 5) : 0) {
    // 1-based position of the lower middle value.
    fMedianCount = (count % 2 != 0) ? (count + 1) / 2 : count / 2;
    if (fCustomCount > 0 && count > 0)
        fCustomArray.reserve(static_cast<size_t>(count));
}

void TDoTwoPassHelper::rescale(double deviation) {
    const double scale = detail::MomentScale(deviation);
    if (scale <= fScale)
        return;
    // A power of two: the sums scale exactly (what underflows was negligible beside the new
    // deviation).
    const double r = fScale / scale;
    const double r2 = r * r;
    fADev *= r;
    fEp *= r;
    fVar *= r2;
    fSkew *= r2 * r;
    fCurt *= r2 * r2;
    fScale = scale;
    fInvScale = 1 / scale;
}

void TDoTwoPassHelper::Add(double x) {
    if (fCustomCount > 0)
        fCustomArray.push_back(x);
    ++fProcessed;
    if (fProcessed == 1) {
        fMin = x;
        fMax = x;
    }
    if (fProcessed == fMedianCount)
        fMedian = x;
    else if (fProcessed == fMedianCount + 1 && fCount % 2 == 0)
        fMedian = std::midpoint(fMedian, x);
    fNaN |= x != x;
    if (x < fMin)
        fMin = x;
    if (x > fMax)
        fMax = x;
    const double deviation = x - fAvg;
    if (std::fabs(deviation) >= 2 * fScale)
        rescale(std::fabs(deviation));
    const double d = deviation * fInvScale;
    const double d2 = d * d;
    fADev += std::fabs(d);
    fEp += d;
    fVar += d2;
    fSkew += d2 * d;
    fCurt += d2 * d2;
}

bool TDoTwoPassHelper::WriteResultValues(TFunctionValues& values) const {
    if (fProcessed != fCount)
        return false;
    const int64_t n = fCount;
    if (n == 0)
        return true;
    detail::WriteStatistics(n, fMin, fMax, fMedian, fScale, fADev, fEp, fVar, fSkew, fCurt, values);
    // A NaN has no place in the order of the values.
    if (fNaN)
        values.Min = values.Max = values.Median = std::numeric_limits<double>::quiet_NaN();
    for (int k = 0; k < fCustomCount; ++k) {
        bool emptyCell = false;
        double value = 0;
        (*fCustomFunction)(static_cast<TFunction>(stCustom1 + k), fCustomArray, emptyCell, value);
        values.Customs[static_cast<size_t>(k)] = value;
    }
    return true;
}

TTotals::TTotals(const std::vector<int64_t>* offsets, std::vector<double> sums,
                 std::vector<double> errs, std::vector<int64_t> counts)
    : FOffsets(offsets), FSums(std::move(sums)), FErrs(std::move(errs)),
      FCounts(std::move(counts)) {
    FErrs.resize(FSums.size(), 0);
}

int64_t TTotals::IndexOf(int64_t offset) const {
    const auto& o = *FOffsets;
    const int64_t n = static_cast<int64_t>(o.size());
    // Cells are mostly read in offset order (down a column, along a row): the search starts at
    // the cell found last and widens its step until it passes Offset.
    int64_t low = 0;
    int64_t high = n;
    const int64_t hint = FHint;
    if (hint >= 0 && hint < n) {
        const int64_t at = o[static_cast<size_t>(hint)];
        if (at == offset)
            return hint;
        if (at < offset) {
            low = hint + 1;
            for (int64_t step = 1; low < n; step *= 2) {
                const int64_t probe = std::min(n - 1, hint + step);
                if (o[static_cast<size_t>(probe)] >= offset) {
                    high = probe + 1;
                    break;
                }
                low = probe + 1;
            }
        } else {
            high = hint;
        }
    }
    const auto it = std::lower_bound(o.begin() + low, o.begin() + high, offset);
    if (it == o.begin() + high || *it != offset)
        return -1;
    FHint = it - o.begin();
    return FHint;
}

bool TTotals::Find(int64_t offset, double& value, int64_t& count,
                   const TFunctionValues*& functions) const {
    functions = nullptr;
    const int64_t cell = IndexOf(offset);
    if (cell < 0 || cell >= MemberCount())
        return false;
    const size_t c = static_cast<size_t>(cell);
    if (FCounts[c] <= 0 || IsNullMarker(FSums[c]))
        return false;
    value = FSums[c];
    count = FCounts[c];
    if (c < fFunctions.size() && fValid[c])
        functions = &fFunctions[c];
    return true;
}

void TTotals::ClearFunctions() {
    fFunctions.clear();
    fFunctions.shrink_to_fit();
    fValid.clear();
    fValid.shrink_to_fit();
    fMedianCalc = false;
    fComputed = false;
}

void TTotals::SetFunctions(std::vector<TFunctionValues> functions, std::vector<uint8_t> valid,
                           bool medianCalc) {
    fFunctions = std::move(functions);
    fValid = std::move(valid);
    fValid.resize(fFunctions.size(), 0);
    fMedianCalc = medianCalc;
    fComputed = true;
}

} // namespace kv
