#pragma once
#include <array>
#include <complex>
#include <vector>

namespace qel {

// Eighth-order band-pass (1000 to 2500 Hz) made by the bilinear transform
// from a fourth-order prototype whose poles lie on the unit circle. The
// coefficients are those of powers of z^-1 with a[0] = 1.
class BandPassDesign final {
public:
    static constexpr int kPrototypeOrder = 4;
    static constexpr int kOrder = 2 * kPrototypeOrder;

    explicit BandPassDesign(double sampleRate);

    const std::array<double, kOrder + 1>& Denominator() const { return m_a; }
    const std::array<double, kOrder + 1>& Numerator() const { return m_b; }
    // Initial filter state per unit input; zero for this design.
    const std::array<double, kOrder>& InitialState() const { return m_zi; }

    double SampleRate() const { return m_sampleRate; }
    double CentreCosine() const { return m_cgam; }
    double Gain() const { return m_gain; }

private:
    void PlacePoles();
    static std::array<double, kOrder + 1> Expand(const std::vector<std::complex<double>>& roots);

    double m_sampleRate;
    double m_ripple = 0.1;  // dB; enters only through the scale
    double m_f1 = 1000.0;
    double m_f2 = 2500.0;
    double m_scale = 1.0;
    double m_c = 0.0;
    double m_cgam = 0.0;
    double m_cbp = 0.0;
    double m_gain = 1.0;
    std::vector<std::complex<double>> m_poles;
    std::vector<std::complex<double>> m_zeros;
    std::array<double, kOrder + 1> m_a{};
    std::array<double, kOrder + 1> m_b{};
    std::array<double, kOrder> m_zi{};
};

}  // namespace qel
