/*
 * Checks the band-pass filter in two steps, first its coefficients and then its output on blocks
 * of samples. The coefficients are compared with reference numbers, and ZeroPhaseGainDb turns them
 * into the gain expected at a frequency. Sines are then sent through BandPassStage::FilterBlock,
 * and FittedAmplitude measures what comes out. The filter test therefore relies on the design
 * being right, which the coefficient and landmark tests establish separately.
 */
#include "watermark/QelDll/engine/BandPassDesign.h"
#include "watermark/QelDll/engine/BandPassStage.h"
#include "watermark/QelDll/engine/WatermarkEngine.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

using qel::BandPassDesign;
using qel::BandPassStage;

namespace {

// |H(e^jw)|^2 evaluated directly from the coefficients: the response of the
// forward-backward filter.
double ZeroPhaseGainDb(const BandPassDesign& design, double frequency)
{
    // Angular frequency in radians per sample, so the same code serves designs of different sample
    // rates.
    const double w = 2.0 * std::numbers::pi * frequency / design.SampleRate();
    std::complex<double> num = 0.0, den = 0.0;
    for (int k = 0; k <= BandPassDesign::kOrder; ++k) {
        const std::complex<double> zk = std::polar(1.0, -w * k);
        num += design.Numerator()[k] * zk;
        den += design.Denominator()[k] * zk;
    }
    // std::norm is already the squared magnitude, which is the amplitude gain of two passes, so
    // the factor is 20 and not 10. A single-pass gain of 0.7 gives 0.49, about -6.2 dB.
    return 20.0 * std::log10(std::norm(num / den));
}

// Least-squares amplitude of a sine of the given frequency in x[from, to).
double FittedAmplitude(const std::vector<double>& x, int from, int to, double frequency, double rate)
{
    // Sums for the 2x2 normal equations of the model a*sin + b*cos.
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (int i = from; i < to; ++i) {
        const double s = std::sin(2 * std::numbers::pi * frequency * i / rate);
        const double c = std::cos(2 * std::numbers::pi * frequency * i / rate);
        ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c;
    }
    // Both terms are solved for, so hypot gives the amplitude whatever phase the filter leaves.
    // The determinant is zero when sine and cosine cannot be told apart, for example at frequency
    // 0, so callers must pass a real tone and a window of many samples.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    return std::hypot(a, b);
}

}  // namespace

TEST(BandPass, BlockLengthIsFortyMillisecondsTruncated)
{
    // Only 44056 Hz gives a fraction: 44056 * 0.04 = 1762.24, cut to 1762.
    const std::pair<int, int> cases[] = {{44100, 1764}, {48000, 1920}, {32000, 1280},
                                         {22050, 882},  {8000, 320},   {44056, 1762}};
    for (const auto& [rate, length] : cases) EXPECT_EQ(qel::WatermarkEngine::BlockLengthFor(rate), length) << rate;
    EXPECT_EQ(qel::WatermarkEngine(44056, 2).blockLength(), 1762);
}

TEST(BandPass, CoefficientsMatchCheckValues)
{
    struct Case {
        double rate;
        double b0;
        double a[8];
    };
    const Case cases[] = {
        {44100,
         9.892360e-05,
         {-7.253288, 23.202869, -42.753876, 49.629734, -37.165827, 17.534788, -4.765767, 0.5713737}},
        {48000,
         7.193953e-05,
         {-7.326998, 23.646724, -43.903495, 51.288548, -38.604488, 18.283786, -4.982140, 0.5980653}},
    };
    // The expansion of (1 - z^-2)^4, which puts zeros at 0 Hz and at half the sample rate, so b0
    // alone fixes the whole numerator.
    const double pattern[9] = {1, 0, -4, 0, 6, 0, -4, 0, 1};
    for (const Case& c : cases) {
        const BandPassDesign design(c.rate);
        EXPECT_EQ(design.Denominator()[0], 1.0);
        for (int j = 0; j < 8; ++j)
            EXPECT_NEAR(design.Denominator()[j + 1], c.a[j], 1e-6 * std::fabs(c.a[j])) << c.rate << " a" << j + 1;
        // The tolerance is scaled by b0 and not by each expected value, because the odd
        // coefficients are 0 and would otherwise get no tolerance at all.
        for (int j = 0; j < 9; ++j)
            EXPECT_NEAR(design.Numerator()[j], c.b0 * pattern[j], 1e-6 * c.b0) << c.rate << " b" << j;
    }
}

TEST(BandPass, ResponseOfTheDesignAtItsLandmarks)
{
    const BandPassDesign design(44100);
    // CentreCosine is the cosine of the centre in radians per sample; about 0.9746 at 44100 Hz
    // leads back to 1584 Hz.
    const double centre = std::acos(design.CentreCosine()) * 44100 / (2 * std::numbers::pi);
    EXPECT_NEAR(centre, 1584, 2);
    EXPECT_NEAR(ZeroPhaseGainDb(design, centre), -0.20, 0.01);  // -0.1 dB per pass
    // Both edges lose about 3.11 dB per pass, doubled by the forward and backward runs.
    EXPECT_NEAR(ZeroPhaseGainDb(design, 1000), -6.22, 0.05);
    EXPECT_NEAR(ZeroPhaseGainDb(design, 2500), -6.22, 0.05);
    EXPECT_NEAR(ZeroPhaseGainDb(design, 500), -76, 1.5);
}

// Sines through the zero-phase block filter, measured away from the block
// edges, against the response computed from the coefficients.
TEST(BandPass, FilterBlockFollowsTheComputedResponse)
{
    for (const double rate : {44100.0, 48000.0}) {
        const BandPassDesign design(rate);
        const int L = qel::WatermarkEngine::BlockLengthFor(static_cast<int>(rate));
        BandPassStage stage(design, L);
        const double centre = std::acos(design.CentreCosine()) * rate / (2 * std::numbers::pi);
        // One tone lies in the pass band and one far below it. At -76 dB the 500 Hz output is
        // still about 1270 units.
        for (const double frequency : {centre, 500.0}) {
            // 24-bit samples keep the 76 dB-down output far above the rounding noise.
            const double amplitude = 8000000.0;
            std::vector<std::int32_t> x(L);
            for (int i = 0; i < L; ++i)
                x[i] = static_cast<std::int32_t>(
                    std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate + 0.3)));
            std::vector<double> y(L);
            stage.FilterBlock(x.data(), y.data());
            const double measuredDb =
                20 * std::log10(FittedAmplitude(y, L / 3, 2 * L / 3, frequency, rate) / amplitude);
            EXPECT_NEAR(measuredDb, ZeroPhaseGainDb(design, frequency), 0.1) << rate << " Hz, sine " << frequency;
        }
    }
}

TEST(BandPass, SixteenBitCentreSineKeepsItsAmplitudeAndZerosStayZero)
{
    const BandPassDesign design(44100);
    BandPassStage stage(design, 1764);
    const double centre = std::acos(design.CentreCosine()) * 44100 / (2 * std::numbers::pi);
    std::vector<std::int16_t> x(1764);
    for (int i = 0; i < 1764; ++i)
        x[i] = static_cast<std::int16_t>(std::lround(20000 * std::sin(2 * std::numbers::pi * centre * i / 44100)));
    std::vector<double> y(1764);
    stage.FilterBlock(x.data(), y.data());
    // 0.977 is the -0.20 dB centre gain as a ratio, 10^(-0.20/20). The window drops 400 samples at
    // each end, where the block edges disturb the output.
    EXPECT_NEAR(FittedAmplitude(y, 400, 1364, centre, 44100) / 20000, 0.977, 0.002);

    // The same stage and y are reused on purpose: y still holds the sine, so exact zeros show that
    // every output sample is rewritten and that nothing of the previous block carries over.
    std::vector<std::int16_t> zeros(1764, 0);
    stage.FilterBlock(zeros.data(), y.data());
    for (double v : y) ASSERT_EQ(v, 0.0);
}
