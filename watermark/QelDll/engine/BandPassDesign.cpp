#include "watermark/QelDll/engine/BandPassDesign.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace qel {

BandPassDesign::BandPassDesign(double sampleRate) : m_sampleRate(sampleRate)
{
    constexpr double pi = std::numbers::pi;
    // The prototype order is even, so the scale is the ripple factor itself.
    const double C = 10.0 / std::log(10.0);
    m_scale = std::exp(0.5 * m_ripple / C);

    if (m_f2 < m_f1) std::swap(m_f1, m_f2);
    const double bw = m_f2 - m_f1;
    const double ang = pi * bw / m_sampleRate;
    const double cang = std::cos(ang);
    m_c = std::sin(ang) / cang;
    m_cgam = std::cos(pi * (m_f2 + m_f1) / m_sampleRate) / cang;
    m_cbp = (m_cgam - std::cos(2.0 * pi * m_f2 / m_sampleRate)) / std::sin(2.0 * pi * m_f2 / m_sampleRate);

    PlacePoles();
    for (std::size_t i = 0; i < m_poles.size(); ++i) m_zeros.emplace_back(i % 2 == 0 ? -1.0 : 1.0, 0.0);
    m_a = Expand(m_poles);
    m_b = Expand(m_zeros);

    // Normalise the gain at the centre frequency, where the response is the
    // cosine sum of the symmetric coefficient pairs around the middle.
    const double gamma = pi / 2.0 - std::asin(m_cgam);
    constexpr int mh = kOrder / 2;
    double pn = m_b[mh];
    double an = m_a[mh];
    for (int j = 1; j <= mh; ++j) {
        pn += std::cos(gamma * j) * (m_b[mh + j] + m_b[mh - j]);
        an += std::cos(gamma * j) * (m_a[mh + j] + m_a[mh - j]);
    }
    m_gain = pn == 0.0 ? 1.0 : an / (pn * m_scale);
    for (double& coefficient : m_b) coefficient *= m_gain;
}

void BandPassDesign::PlacePoles()
{
    constexpr double pi = std::numbers::pi;
    constexpr int upperPoles = (kPrototypeOrder + 1) / 2;
    for (int k = 0; k < upperPoles; ++k) {
        const double m = pi / (2.0 * kPrototypeOrder) + k * pi / kPrototypeOrder;
        const std::complex<double> s(-std::cos(m), std::sin(m));
        // Band-pass mapping: each prototype pole gives the two roots of
        // A z^2 + B z + D = 0 (in z^-1 form), each with its conjugate.
        const std::complex<double> A = 1.0 - s * m_cbp;
        const std::complex<double> B = -2.0 * m_cgam;
        const std::complex<double> D = 1.0 + s * m_cbp;
        const std::complex<double> root = std::sqrt(B * B - 4.0 * A * D);
        const std::complex<double> first = (-B + root) / (2.0 * A);
        m_poles.push_back(first);
        if (first.imag() != 0.0) m_poles.push_back(std::conj(first));
        if (s.imag() != 0.0 || first.imag() == 0.0) {
            const std::complex<double> second = (-B - root) / (2.0 * A);
            m_poles.push_back(second);
            if (second.imag() != 0.0) m_poles.push_back(std::conj(second));
        }
    }
}

std::array<double, BandPassDesign::kOrder + 1> BandPassDesign::Expand(const std::vector<std::complex<double>>& roots)
{
    // Multiplies out prod (1 - r z^-1), keeping real and imaginary parts.
    std::array<double, kOrder + 1> p{};
    std::array<double, kOrder + 1> q{};
    p[0] = 1.0;
    for (std::size_t j = 0; j < roots.size() && j < static_cast<std::size_t>(kOrder); ++j) {
        const double re = roots[j].real();
        const double im = roots[j].imag();
        for (int h = static_cast<int>(j); h >= 0; --h) {
            const double ph = p[h];
            const double qh = q[h];
            p[h + 1] = p[h + 1] - re * ph + im * qh;
            q[h + 1] = q[h + 1] - im * ph - re * qh;
        }
    }
    return p;
}

}  // namespace qel
