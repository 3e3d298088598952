#include "kestrane/signal/Radix2Fft.hpp"

#include <cmath>
#include <utility>

namespace kestrane::signal {

namespace {
constexpr double tablePi = 3.141592653589793;
}

void CRadix2Fft::buildTables() {
    for (int k = 0; k < tableCount; ++k) {
        if (!sine_[k].empty())
            continue;
        const int size = 1 << k;
        sine_[k].resize(size + 1);
        cosine_[k].resize(size + 1);
        for (int i = 0; i <= size; ++i) {
            sine_[k][i] = std::sin(tablePi * i / size);
            cosine_[k][i] = std::cos(tablePi * i / size);
        }
    }
}

int CRadix2Fft::tableIndex(int complexCount) {
    for (int k = 1; k < tableCount; ++k) {
        if (complexCount == (1 << k))
            return k;
    }
    return 0;
}

void CRadix2Fft::complexTransform(float* data, int n, int sign) const {
    const int floats = 2 * n;
    int j = 0;
    for (int i = 0; i < floats; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        int m = n;
        while (m >= 2 && j >= m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
    for (int i = 0; i + 3 < floats; i += 4) {
        const float re0 = data[i], im0 = data[i + 1], re1 = data[i + 2], im1 = data[i + 3];
        data[i] = re0 + re1;
        data[i + 1] = im0 + im1;
        data[i + 2] = re0 - re1;
        data[i + 3] = im0 - im1;
    }
    for (int span = 4, table = 1; span < floats; span *= 2, ++table) {
        const int step = 2 * span;
        const std::vector<double>& cosines = cosine_[table];
        const std::vector<double>& sines = sine_[table];
        for (int k = 0; k < span / 2; ++k) {
            const double wr = cosines[k];
            const double wi = sign * sines[k];
            for (int a = 2 * k; a < floats; a += step) {
                const int b = a + span;
                const auto tempRe = static_cast<float>(wr * data[b] - wi * data[b + 1]);
                const auto tempIm = static_cast<float>(wr * data[b + 1] + wi * data[b]);
                data[b] = data[a] - tempRe;
                data[b + 1] = data[a + 1] - tempIm;
                data[a] += tempRe;
                data[a + 1] += tempIm;
            }
        }
    }
}

void CRadix2Fft::realTransform(float* data, int n, int sign) const {
    const float c1 = 0.5f;
    const float c2 = sign > 0 ? -0.5f : 0.5f;
    if (sign > 0)
        complexTransform(data, n, 1);
    const int table = tableIndex(n);
    const std::vector<double>& cosines = cosine_[table];
    const std::vector<double>& sines = sine_[table];
    for (int i = 2; i <= n / 2; ++i) {
        const int i1 = 2 * i - 2, i2 = i1 + 1, i3 = 2 * n + 2 - i2 - 1, i4 = i3 + 1;
        const double wr = cosines[i - 1];
        const double wi = sign * sines[i - 1];
        const float h1r = c1 * (data[i1] + data[i3]);
        const float h1i = c1 * (data[i2] - data[i4]);
        const float h2r = -c2 * (data[i2] + data[i4]);
        const float h2i = c2 * (data[i1] - data[i3]);
        data[i1] = static_cast<float>(h1r + wr * h2r - wi * h2i);
        data[i2] = static_cast<float>(h1i + wr * h2i + wi * h2r);
        data[i3] = static_cast<float>(h1r - wr * h2r + wi * h2i);
        data[i4] = static_cast<float>(-h1i + wr * h2i + wi * h2r);
    }
    const float first = data[0];
    if (sign > 0) {
        data[0] = first + data[1];
        data[1] = first - data[1];
    } else {
        data[0] = c1 * (first + data[1]);
        data[1] = c1 * (first - data[1]);
        complexTransform(data, n, -1);
    }
}

}  // namespace kestrane::signal
