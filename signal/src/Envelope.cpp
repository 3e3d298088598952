#include "kestrane/signal/Envelope.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::signal {

namespace {

constexpr double pointTolerance = 1e-8;

// Four-point Lagrange interpolation between y1 and y2 (at t = 0 and 1), through y0 and y3 beside them.
double lagrange(double y0, double y1, double y2, double y3, double t) {
    return -t * (t - 1.0) * (t - 2.0) / 6.0 * y0 + (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0 * y1 -
           (t + 1.0) * t * (t - 2.0) / 2.0 * y2 + (t + 1.0) * t * (t - 1.0) / 6.0 * y3;
}

}  // namespace

template <class Traits>
int BasicEnvelope<Traits>::configurePreset(std::uint8_t kind) {
    switch (kind) {
        case 0:
        case 6:
            return configure(envelope::pointArray, envelope::realValues, envelope::linear, -200.0f, 200.0f, 0.0f, 1,
                             false, false);
        case 3:
        case 7:
            return configure(envelope::valueTable, envelope::realValues, envelope::linear, -200.0f, 200.0f, 0.0f, 1,
                             false, false);
        case 8:
        case 9:
        case 10:
            return configure(envelope::pointArray, envelope::realValues, envelope::linear, 0.0f, 100000.0f, 0.0f, 1,
                             false, false);
        case 1:
        case 2:
        case 4:
        case 5: return 0;
        default: return 2;
    }
}

template <class Traits>
int BasicEnvelope<Traits>::configure(std::uint8_t form, std::uint8_t valueKind, std::uint8_t interpolation,
                                     float minimum, float maximum, float defaultValue, int count, bool uniformSpacing,
                                     bool floorHold) {
    // Storage of another form is no use to this one (and one capacity counts the points of either point
    // form): a change of form starts from nothing instead of writing into storage that is not there.
    if (form != form_) {
        freePoints();
        table_.reset();
        tableCapacity_ = 0;
    }
    maximum_ = std::max(minimum, maximum);
    minimum_ = minimum;
    form_ = form;
    valueKind_ = valueKind;
    interpolation_ = interpolation;
    default_ = minimum_ <= defaultValue && defaultValue <= maximum_ ? defaultValue : maximum_;
    tableCount_ = form == envelope::valueTable ? std::max(count, 1) : std::max(count, 0);
    count_ = 0;
    const int n = std::max(count, 2);
    if (form == envelope::valueTable) {
        reset();
    } else if (isPointForm()) {
        reservePoints(n, form == envelope::pointList);
        count_ = n;
        pointRef(0) = {0.0, default_};
        pointRef(1) = {1.0, default_};
        if (uniformSpacing) {
            for (int i = 1; i < n; ++i)
                pointRef(i).x = double(i) / (n - 1);
        }
    }
    floorHold_ = floorHold;
    uniformSpacing_ = uniformSpacing;
    untouched_ = true;
    return 0;
}

template <class Traits>
void BasicEnvelope<Traits>::setPoint(int index, double x, float y) {
    if (!isPointForm() || index < 0 || index >= count_)
        return;
    pointRef(index) = {x, storedValue(y)};
}

template <class Traits>
void BasicEnvelope<Traits>::reservePoints(int items, bool keepContents) {
    if (capacity_ >= items)
        return;
    const int capacity = roundedCapacity(items);
    if (form_ == envelope::pointList) {
        // Existing point objects stay; only the new slots get new ones.
        list_.reserve(capacity);
        while (static_cast<int>(list_.size()) < capacity)
            list_.push_back(std::make_unique<EnvelopePoint>());
    } else {
        auto grown = std::make_unique<EnvelopePoint[]>(capacity);
        if (keepContents && array_)
            std::copy_n(array_.get(), count_, grown.get());
        array_ = std::move(grown);
    }
    capacity_ = capacity;
}

template <class Traits>
void BasicEnvelope<Traits>::freePoints() {
    list_.clear();
    list_.shrink_to_fit();
    array_.reset();
    capacity_ = 0;
}

template <class Traits>
void BasicEnvelope<Traits>::reserveTable(int items, bool keepContents) {
    if (tableCapacity_ >= items)
        return;
    const int capacity = roundedCapacity(items);
    auto grown = std::make_unique<float[]>(capacity);
    if (keepContents && table_)
        std::copy_n(table_.get(), tableCount_, grown.get());
    table_ = std::move(grown);
    tableCapacity_ = capacity;
}

template <class Traits>
int BasicEnvelope<Traits>::reset() {
    if (isPointForm()) {
        count_ = 0;
        if (capacity_ < 2) {
            freePoints();
            reservePoints(growthStep, false);
        }
        float value = default_;
        if (valueKind_ == envelope::integerValues) {
            if constexpr (Traits::integerDefaultRoundsInDouble) {
                value = static_cast<float>(std::trunc(double(default_) + 0.5));
            } else {
                value = std::trunc(default_ + 0.5f);
            }
        }
        pointRef(0) = {0.0, value};
        pointRef(1) = {1.0, value};
        count_ = 2;
    } else if (form_ == envelope::valueTable) {
        reserveTable(tableCount_, false);
        std::fill_n(table_.get(), tableCount_, default_);
    }
    return 0;
}

template <class Traits>
int BasicEnvelope<Traits>::clear(bool keepStorage) {
    if (form_ == envelope::noStorage)
        return 0;
    if (!keepStorage) {
        if (form_ == envelope::valueTable) {
            table_.reset();
            tableCapacity_ = 0;
        } else {
            freePoints();
        }
    }
    if (form_ == envelope::valueTable) {
        tableCount_ = 0;
    } else {
        count_ = 0;
    }
    return 0;
}

template <class Traits>
int BasicEnvelope<Traits>::copyTo(BasicEnvelope& target) const {
    if (&target == this)
        return 0;
    if (target.form_ == form_) {
        target.count_ = 0;
        if (form_ == envelope::valueTable)
            target.tableCount_ = 0;
    } else {
        target.clear(false);
    }
    const bool table = form_ == envelope::valueTable;
    target.configure(form_, valueKind_, interpolation_, minimum_, maximum_, default_, table ? tableCount_ : count_,
                     table ? false : uniformSpacing_, table ? false : floorHold_);
    if (table) {
        std::copy_n(table_.get(), tableCount_, target.table_.get());
    } else if (isPointForm()) {
        for (int i = 0; i < count_; ++i)
            target.pointRef(i) = pointRef(i);
        target.count_ = count_;
    }
    return 0;
}

template <class Traits>
int BasicEnvelope<Traits>::firstPointAbove(double x, bool inclusive) const {
    auto above = [&](int k) { return inclusive ? x <= pointRef(k).x : x < pointRef(k).x; };
    int low = 1;
    int high = count_ - 1;
    while (high - low + 1 > 4) {
        const int middle = (low + high) / 2;
        if (above(middle)) {
            high = middle;
        } else {
            low = middle;
        }
    }
    for (int k = low; k < count_; ++k) {
        if (above(k))
            return k;
    }
    return count_;
}

template <class Traits>
float BasicEnvelope<Traits>::evaluate(double x) const {
    if (form_ == envelope::valueTable)
        return evaluateTable(x);
    if (!isPointForm() || count_ < 1)
        return 0.0f;
    return evaluatePoints(x);
}

template <class Traits>
float BasicEnvelope<Traits>::evaluatePoints(double x) const {
    if (x <= 0.0)
        return pointRef(0).y;
    if (x >= 1.0)
        return pointRef(count_ - 1).y;
    int left;
    double t;
    if (uniformSpacing_) {
        const double b = x / pointRef(1).x;
        left = static_cast<int>(std::floor(b));
        if (left >= count_ - 1)
            return pointRef(count_ - 1).y;
        t = b - left;
    } else {
        const int right = firstPointAbove(x, false);
        if (right >= count_)
            return pointRef(count_ - 1).y;
        left = right - 1;
        t = (x - pointRef(left).x) / (pointRef(right).x - pointRef(left).x);
    }
    const float l = pointRef(left).y;
    const float r = pointRef(left + 1).y;
    if (interpolation_ == envelope::hold || x == pointRef(left).x)
        return l;
    const bool useCubic = interpolation_ == envelope::cubic && form_ == envelope::pointArray && count_ > 2;
    if (floorHold_) {
        bool atFloor = l <= minimum_ || r <= minimum_;
        const bool searched = !uniformSpacing_ && form_ == envelope::pointArray;
        if (searched && useCubic) {
            atFloor = atFloor || (left >= 1 && pointRef(left - 1).y <= minimum_) ||
                      (left + 2 < count_ && pointRef(left + 2).y <= minimum_);
        }
        if (atFloor) {
            if (searched)
                return t >= 0.5 ? r : l;
            return l <= minimum_ ? r : l;
        }
    }
    if (useCubic) {
        const auto y = [&](int i) { return double(pointRef(std::clamp(i, 0, count_ - 1)).y); };
        return static_cast<float>(lagrange(y(left - 1), y(left), y(left + 1), y(left + 2), t));
    }
    return static_cast<float>(l + t * (double(r) - l));
}

template <class Traits>
float BasicEnvelope<Traits>::evaluateTable(double x) const {
    const int c = tableCount_;
    if (c < 1)
        return 0.0f;
    if (x <= 0.0)
        return table_[0];
    if (x >= c - 1) {
        return tableAutoExtend_ && std::floor(x + 0.5) > c - 1 ? default_ : table_[c - 1];
    }
    const int i = static_cast<int>(std::floor(x));
    const double t = x - i;
    const auto entry = [&](int index) { return double(table_[std::clamp(index, 0, c - 1)]); };
    switch (interpolation_) {
        case envelope::linear: return static_cast<float>(entry(i) + t * (entry(i + 1) - entry(i)));
        case envelope::cubic:
            return static_cast<float>(lagrange(entry(i - 1), entry(i), entry(i + 1), entry(i + 2), t));
        default: return table_[static_cast<int>(std::floor(x + 0.5))];
    }
}

template <class Traits>
int BasicEnvelope<Traits>::nearestPoint(double x) const {
    if (!isPointForm() || count_ < 2)
        return 0;
    x = std::clamp(x, 0.0, 1.0);
    if (x < 0.5 * pointRef(1).x)
        return 0;
    if (x > 0.5 * pointRef(count_ - 2).x + 0.5)
        return count_ - 1;
    const int k = firstPointAbove(x, true);
    if (k >= count_)
        return 0;
    return x >= (pointRef(k - 1).x + pointRef(k).x) / 2.0 ? k : k - 1;
}

template <class Traits>
int BasicEnvelope<Traits>::pointAt(double x, int* index, double* pointX, float* pointY) const {
    const int nearest = nearestPoint(x);
    double foundX = 0.0;
    float foundY = 0.0f;
    if (isPointForm() && count_ > 0) {
        foundX = pointRef(nearest).x;
        foundY = pointRef(nearest).y;
    } else if (form_ == envelope::valueTable && tableCount_ > 0) {
        foundY = table_[0];
    }
    if (index != nullptr)
        *index = nearest;
    if (pointX != nullptr)
        *pointX = foundX;
    if (pointY != nullptr)
        *pointY = foundY;
    return 0;
}

template <class Traits>
float BasicEnvelope<Traits>::storedValue(float y) const {
    const float clamped = std::clamp(y, minimum_, maximum_);
    if (valueKind_ == envelope::realValues)
        return clamped;
    if (valueKind_ == envelope::integerValues)
        return std::trunc(clamped);
    return 0.0f;
}

template <class Traits>
void BasicEnvelope<Traits>::insertPoint(int before, double x, float y) {
    if (count_ == capacity_)
        reservePoints(count_ + 1, true);
    if (form_ == envelope::pointList) {
        // The spare point object at the end moves into the gap.
        std::rotate(list_.begin() + before, list_.begin() + count_, list_.begin() + count_ + 1);
    } else {
        std::copy_backward(array_.get() + before, array_.get() + count_, array_.get() + count_ + 1);
    }
    pointRef(before) = {x, y};
    ++count_;
    // Points no longer lie on the grid i/(n-1).
    uniformSpacing_ = false;
}

template <class Traits>
void BasicEnvelope<Traits>::setTableEntry(double x, float y) {
    const int c = tableCount_;
    if (c < 1)
        return;
    if (x <= 0.0) {
        table_[0] = y;
    } else if (x < c - 1) {
        table_[static_cast<int>(std::floor(x + 0.5))] = y;
    } else if (tableAutoExtend_ && x > c - 1) {
        // Bounded: a table never grows past the int range, whatever x a caller passes.
        const double wanted = std::floor(x + 0.5);
        if (!(wanted < double(1 << 24)))
            return;
        const int index = static_cast<int>(wanted);
        if (index >= c) {
            reserveTable(index + 1, true);
            std::fill(table_.get() + c, table_.get() + index + 1, 0.0f);
            tableCount_ = index + 1;
        }
        table_[index] = y;
    } else {
        table_[c - 1] = y;
    }
}

template <class Traits>
int BasicEnvelope<Traits>::addPoint(double x, float y) {
    untouched_ = false;
    if (form_ == envelope::noStorage)
        return 0;
    const float value = storedValue(y);
    if (x == envelope::everywhere) {
        if (form_ == envelope::valueTable) {
            std::fill_n(table_.get(), tableCount_, value);
        } else if (isPointForm()) {
            reset();
            pointRef(0).y = value;
            pointRef(1).y = value;
        }
        return 0;
    }
    if (form_ == envelope::valueTable) {
        setTableEntry(x, value);
        return 0;
    }
    if (!isPointForm() || count_ < 2)
        return 0;
    const bool array = form_ == envelope::pointArray;
    if (x <= (array ? pointTolerance : 0.0)) {
        pointRef(0).y = value;
    } else if (x >= (array ? 0.99999999 : 1.0)) {
        pointRef(count_ - 1).y = value;
    } else if (x >= pointRef(count_ - 2).x + pointTolerance) {
        insertPoint(count_ - 1, x, value);
    } else {
        uniformSpacing_ = false;
        const int k = firstPointAbove(x, true);
        if (k < count_ && pointRef(k).x == x) {
            pointRef(k).y = value;
        } else if (k < count_) {
            insertPoint(k, x, value);
        }
    }
    return 0;
}

template class BasicEnvelope<TransRTTraits>;
template class BasicEnvelope<F0RTTraits>;

}  // namespace kestrane::signal
