#pragma once

#include "kestrane/signal/NamespaceTraits.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::signal {

struct EnvelopePoint {
    double x = 0.0;
    float y = 0.0f;
};

// How an envelope keeps its values, what kind of value it holds and how it reads between points.
namespace envelope {
inline constexpr std::uint8_t noStorage = 0;
inline constexpr std::uint8_t pointList = 1;   // separately allocated points
inline constexpr std::uint8_t valueTable = 2;  // floats indexed by a whole-number x
inline constexpr std::uint8_t pointArray = 3;  // one contiguous array of points
inline constexpr std::uint8_t realValues = 1;
inline constexpr std::uint8_t integerValues = 2;
inline constexpr std::uint8_t linear = 1;
inline constexpr std::uint8_t hold = 2;
inline constexpr std::uint8_t cubic = 3;
// The position that stands for no position at all: the whole envelope takes the value.
inline constexpr double everywhere = 123456.0;
}  // namespace envelope

// A bounded, typed breakpoint function y(x): sorted points over 0 ≤ x ≤ 1, or a table indexed by whole
// numbers. Evaluation never allocates; point storage grows in steps of 25 and is kept between uses.
template <class Traits>
class BasicEnvelope {
public:
    static constexpr int growthStep = 25;

    BasicEnvelope() = default;
    BasicEnvelope(const BasicEnvelope&) = delete;
    BasicEnvelope& operator=(const BasicEnvelope&) = delete;
    virtual ~BasicEnvelope() = default;

    // One of the fixed shapes (kinds 0 .. 10); 2 for a kind above 10, which changes nothing.
    virtual int configurePreset(std::uint8_t kind);
    virtual int configure(std::uint8_t form, std::uint8_t valueKind, std::uint8_t interpolation, float minimum,
                          float maximum, float defaultValue, int count, bool uniformSpacing, bool floorHold);

    // Room for `points` points in a point form (kept through later configurations of the same form).
    void reservePointCapacity(int points) {
        if (isPointForm())
            reservePoints(points, true);
    }
    // Back to two points carrying the default (or a table filled with it), keeping the configuration.
    int reset();
    int clear(bool keepStorage);
    int copyTo(BasicEnvelope& target) const;
    float evaluate(double x) const;
    int nearestPoint(double x) const;
    int pointAt(double x, int* index, double* pointX, float* pointY) const;
    // Sets or inserts a point (x = envelope::everywhere: the whole envelope takes y); y is clamped to the range.
    int addPoint(double x, float y);

    // Writes point `index` (below the point count) of a point form as it stands: the caller keeps x sorted.
    void setPoint(int index, double x, float y);
    void markUntouched() { untouched_ = true; }

    std::uint8_t form() const { return form_; }
    std::uint8_t valueKind() const { return valueKind_; }
    std::uint8_t interpolation() const { return interpolation_; }
    float minimum() const { return minimum_; }
    float maximum() const { return maximum_; }
    float defaultValue() const { return default_; }
    bool untouched() const { return untouched_; }
    bool floorHold() const { return floorHold_; }
    bool uniformSpacing() const { return uniformSpacing_; }
    int pointCount() const { return count_; }
    int pointCapacity() const { return capacity_; }
    int tableCount() const { return tableCount_; }
    int tableCapacity() const { return tableCapacity_; }
    EnvelopePoint point(int index) const { return pointRef(index); }
    float tableValue(int index) const { return table_[index]; }

private:
    bool isPointForm() const { return form_ == envelope::pointList || form_ == envelope::pointArray; }
    EnvelopePoint& pointRef(int index) { return form_ == envelope::pointList ? *list_[index] : array_[index]; }
    const EnvelopePoint& pointRef(int index) const {
        return form_ == envelope::pointList ? *list_[index] : array_[index];
    }
    static int roundedCapacity(int items) { return (items + growthStep - 1) / growthStep * growthStep; }

    void reservePoints(int items, bool keepContents);
    void freePoints();
    void reserveTable(int items, bool keepContents);
    // The first point k ≥ 1 with x < x(k) (or x ≤ x(k) when inclusive), by bisection and a forward scan.
    int firstPointAbove(double x, bool inclusive) const;
    float evaluatePoints(double x) const;
    float evaluateTable(double x) const;
    void insertPoint(int before, double x, float y);
    void setTableEntry(double x, float y);
    float storedValue(float y) const;

    std::uint8_t form_ = envelope::noStorage;
    std::uint8_t valueKind_ = envelope::realValues;
    std::uint8_t interpolation_ = envelope::linear;
    float minimum_ = 0.0f;
    float default_ = 0.0f;
    float maximum_ = 0.0f;
    bool untouched_ = false;
    bool floorHold_ = false;
    bool uniformSpacing_ = false;
    int count_ = 0;
    int capacity_ = 0;
    std::vector<std::unique_ptr<EnvelopePoint>> list_;
    std::unique_ptr<EnvelopePoint[]> array_;
    int tableCapacity_ = 0;
    int tableCount_ = 0;
    std::unique_ptr<float[]> table_;
    bool tableAutoExtend_ = true;
};

extern template class BasicEnvelope<TransRTTraits>;
extern template class BasicEnvelope<F0RTTraits>;

namespace LuTransRT {
using CEnvelope = BasicEnvelope<TransRTTraits>;
}
namespace LuF0RT {
using CEnvelope = BasicEnvelope<F0RTTraits>;
}

// The effect nodes' breakpoint curve is the voice transformer's envelope itself.
using BreakpointCurve = LuTransRT::CEnvelope;

}  // namespace kestrane::signal
