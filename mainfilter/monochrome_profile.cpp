// SPDX-License-Identifier: Apache-2.0
// Writes the output ICC profile with which Ghostscript renders a monochrome
// job: an RGB printer profile whose three channels are one and the same curve
// of the lightness, so that every colour comes out with R = G = B exactly
// (a gray proof through an ordinary RGB profile is off by one here and there).
//
//   kz_monochrome_profile OUTPUT.icc

#include <cmath>
#include <cstdio>
#include <vector>

#include <lcms2.h>

namespace {

constexpr int kCurvePoints = 1024;

double srgbEncode(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

double srgbDecode(double encoded)
{
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// CIE lightness (0 to 100) and relative luminance (0 to 1).
double luminance(double lightness)
{
    double f = (lightness + 16) / 116;
    return f > 6.0 / 29 ? f * f * f : 3 * (6.0 / 29) * (6.0 / 29) * (f - 4.0 / 29);
}

double lightness(double y)
{
    double f = y > std::pow(6.0 / 29, 3) ? std::cbrt(y) : y / (3 * (6.0 / 29) * (6.0 / 29)) + 4.0 / 29;
    return 116 * f - 16;
}

cmsToneCurve* sampledCurve(double (*f)(double))
{
    std::vector<cmsUInt16Number> table(kCurvePoints);
    for (int i = 0; i < kCurvePoints; ++i) {
        double value = f(static_cast<double>(i) / (kCurvePoints - 1));
        value = value < 0 ? 0 : value > 1 ? 1 : value;
        table[static_cast<size_t>(i)] = static_cast<cmsUInt16Number>(std::lround(value * 65535));
    }
    return cmsBuildTabulatedToneCurve16(nullptr, kCurvePoints, table.data());
}

void addCurves(cmsPipeline* pipeline, cmsToneCurve* a, cmsToneCurve* b, cmsToneCurve* c)
{
    cmsToneCurve* curves[3] = {a, b, c};
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
}

void addMatrix(cmsPipeline* pipeline, const cmsFloat64Number (&matrix)[9])
{
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, matrix, nullptr));
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: kz_monochrome_profile OUTPUT.icc\n", stderr);
        return 2;
    }
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", "kzfilters monochrome");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsWriteTag(profile, cmsSigCopyrightTag, text);

    // Lab to the device: L* copied into all three channels, then one curve
    // from lightness (in PCS units, 0 to 1) to the sRGB-encoded gray value.
    cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* gray = sampledCurve([](double l) { return srgbEncode(luminance(100 * l)); });
    cmsPipeline* toDevice = cmsPipelineAlloc(nullptr, 3, 3);
    addCurves(toDevice, identity, identity, identity);
    addMatrix(toDevice, {1, 0, 0, 1, 0, 0, 1, 0, 0});
    addCurves(toDevice, gray, gray, gray);

    // The device to Lab, for Ghostscript's own use of the profile: the
    // luminance of the sRGB values as lightness, a* = b* = 0.
    cmsToneCurve* linear = sampledCurve(srgbDecode);
    cmsToneCurve* toLightness = sampledCurve([](double y) { return lightness(y) / 100; });
    const cmsUInt16Number neutral[2] = {0x8080, 0x8080};
    cmsToneCurve* zero = cmsBuildTabulatedToneCurve16(nullptr, 2, neutral);
    cmsPipeline* toPcs = cmsPipelineAlloc(nullptr, 3, 3);
    addCurves(toPcs, linear, linear, linear);
    addMatrix(toPcs, {0.2225, 0.7169, 0.0606, 0, 0, 0, 0, 0, 0});
    addCurves(toPcs, toLightness, zero, zero);

    bool written = toDevice && toPcs && cmsWriteTag(profile, cmsSigBToA0Tag, toDevice)
        && cmsWriteTag(profile, cmsSigBToA1Tag, toDevice) && cmsWriteTag(profile, cmsSigBToA2Tag, toDevice)
        && cmsWriteTag(profile, cmsSigAToB0Tag, toPcs) && cmsSaveProfileToFile(profile, argv[1]);

    cmsPipelineFree(toDevice);
    cmsPipelineFree(toPcs);
    for (cmsToneCurve* curve : {identity, gray, linear, toLightness, zero})
        cmsFreeToneCurve(curve);
    cmsMLUfree(text);
    cmsCloseProfile(profile);
    if (!written) {
        std::fprintf(stderr, "kz_monochrome_profile: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
