/*
 * Turns a text list of analysis windows into specs, and a spec into one weight per sample of a
 * block. bvacParseApodization splits the text at semicolons and lets parseEntry append to the
 * output through a shared count. Entries that are not understood or are out of range add nothing,
 * and an empty result is replaced by a default window. bvacComputeWindow then picks the shape by
 * the spec's type, while bvacSubdivisionNext separately walks through the depths and parts of a
 * subdivided block. Nothing is remembered between calls.
 */
#include "audioformat/codec/Apodization.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kPi = 3.14159265358979323846f;

// A decimal number at the start of [begin, end), after optional blanks and sign; 0 when there
// is none. Independent of the process locale.
double parseNumber(const char* begin, const char* end)
{
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    // It stops at the first character that is not part of the number, so a closing parenthesis or
    // a slash needs no treatment.
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    // The text "nan" parses without error; comparing the value with itself catches it. A number
    // too large for a double is reported as an error and also gives 0.
    if (result.ec != std::errc() || value != value)
        return 0.0;
    return value;
}

const char* findSlash(const char* begin, const char* end)
{
    for (const char* p = begin; p < end; ++p)
        if (*p == '/')
            return p;
    return nullptr;
}

bool isExactly(const char* entry, size_t length, const char* name)
{
    // The entry is a slice of a longer string with no terminator of its own, so the lengths are
    // compared before the bytes.
    return length == std::strlen(name) && std::memcmp(entry, name, length) == 0;
}

bool startsWith(const char* entry, size_t length, const char* keyword)
{
    const size_t n = std::strlen(keyword);
    return length >= n && std::memcmp(entry, keyword, n) == 0;
}

// Whole parts, clamped so that absurd counts stay cheap (they all yield the same windows).
uint32_t parseParts(const char* begin, const char* end)
{
    const double value = parseNumber(begin, end);
    // Negative counts stop here because converting them to unsigned is undefined. Fractions are
    // cut off below, so 2.9 parts are 2.
    if (! (value >= 0.0))
        return 0;
    if (value > 65536.0)
        return 65536;
    return static_cast<uint32_t>(value);
}

BvacApodizationSpec plain(BvacApodizationType type)
{
    // The empty braces give every field a defined value, including those the window type does not
    // use.
    BvacApodizationSpec spec {};
    spec.type = type;
    return spec;
}

BvacApodizationSpec tukey(float p)
{
    BvacApodizationSpec spec = plain(BVAC_APODIZATION_TUKEY);
    spec.p = p;
    return spec;
}

// A window that takes no parameters and is chosen by its name alone.
struct NamedWindow
{
    const char* name;
    BvacApodizationType type;
};

// Names are compared whole, so the order is free even though "bartlett" is also the start of
// "bartlett_hann".
constexpr NamedWindow kNamedWindows[] = {
    { "bartlett", BVAC_APODIZATION_BARTLETT },
    { "bartlett_hann", BVAC_APODIZATION_BARTLETT_HANN },
    { "blackman", BVAC_APODIZATION_BLACKMAN },
    { "blackman_harris_4term_92db", BVAC_APODIZATION_BLACKMAN_HARRIS_4TERM_92DB_SIDELOBE },
    { "connes", BVAC_APODIZATION_CONNES },
    { "flattop", BVAC_APODIZATION_FLATTOP },
    { "hamming", BVAC_APODIZATION_HAMMING },
    { "hann", BVAC_APODIZATION_HANN },
    { "kaiser_bessel", BVAC_APODIZATION_KAISER_BESSEL },
    { "nuttall", BVAC_APODIZATION_NUTTALL },
    { "rectangle", BVAC_APODIZATION_RECTANGLE },
    { "triangle", BVAC_APODIZATION_TRIANGLE },
    { "welch", BVAC_APODIZATION_WELCH },
};

// Partial or punch-out Tukey: parts[/overlap[/p]].
void parseSplitTukey(const char* numbers, const char* end, bool punchout, BvacApodizationSpec* out, uint32_t* count)
{
    const uint32_t parts = parseParts(numbers, end);
    // Defaults for numbers left out. They are positional, so p can only be given after an overlap:
    // "2/0.5/0.3" means two parts, overlap 0.5 and p 0.3.
    double overlap = punchout ? 0.2 : 0.1;
    double p = 0.2;
    if (const char* slash = findSlash(numbers, end))
    {
        overlap = parseNumber(slash + 1, end);
        if (const char* second = findSlash(slash + 1, end))
            p = parseNumber(second + 1, end);
    }
    // An overlap of 1 would divide by zero in the formula for u.
    if (overlap > 0.99)
        overlap = 0.99;
    // With no more than one part there is nothing to split, so a single Tukey window over the
    // whole block stands in.
    if (parts <= 1)
    {
        out[(*count)++] = tukey(static_cast<float>(p));
        return;
    }
    // Either all parts of an entry go in or none do: an entry that would bring the count to
    // kBvacMaxApodizations or beyond is dropped.
    if (*count + parts >= kBvacMaxApodizations)
        return;
    // u is the extra width, in units of the step from one part to the next, that makes neighbours
    // overlap. For two parts and overlap 0.5, u is 1: the parts run from 0 to 2/3 and from 1/3 to
    // 1, each sharing half its width. The last part ends at 1 for any count.
    const double u = 1.0 / (1.0 - overlap) - 1.0;
    for (uint32_t m = 0; m < parts; ++m)
    {
        BvacApodizationSpec spec = plain(punchout ? BVAC_APODIZATION_PUNCHOUT_TUKEY : BVAC_APODIZATION_PARTIAL_TUKEY);
        spec.p = static_cast<float>(p);
        spec.start = static_cast<float>(m / (parts + u));
        spec.end = static_cast<float>((m + 1 + u) / (parts + u));
        out[(*count)++] = spec;
    }
}

// The caller makes sure that at least one slot is free, so the branches that add a single spec do
// not check for room.
void parseEntry(const char* entry, size_t length, BvacApodizationSpec* out, uint32_t* count)
{
    const char* end = entry + length;
    for (const NamedWindow& named : kNamedWindows)
        if (isExactly(entry, length, named.name))
        {
            out[(*count)++] = plain(named.type);
            return;
        }
    // The keyword takes six characters, so more than seven leaves room for at least one character
    // and the closing parenthesis. The longer keywords below follow the same rule.
    if (length > 7 && startsWith(entry, length, "tukey("))
    {
        // Text that is no number reads as 0, which is in range here and gives a flat window.
        const double p = parseNumber(entry + 6, end);
        if (p >= 0.0 && p <= 1.0)
            out[(*count)++] = tukey(static_cast<float>(p));
    }
    else if (length > 7 && startsWith(entry, length, "gauss("))
    {
        const double stddev = parseNumber(entry + 6, end);
        // Zero is excluded because the window divides by the deviation, so an unreadable number
        // drops the entry.
        if (stddev > 0.0 && stddev <= 0.5)
        {
            BvacApodizationSpec spec = plain(BVAC_APODIZATION_GAUSS);
            spec.stddev = static_cast<float>(stddev);
            out[(*count)++] = spec;
        }
    }
    else if (length >= 16 && startsWith(entry, length, "partial_tukey("))
        parseSplitTukey(entry + 14, end, false, out, count);
    else if (length >= 17 && startsWith(entry, length, "punchout_tukey("))
        parseSplitTukey(entry + 15, end, true, out, count);
    else if (length >= 18 && startsWith(entry, length, "subdivide_tukey("))
    {
        const char* numbers = entry + 16;
        const uint32_t parts = parseParts(numbers, end);
        double p = 0.5;
        if (const char* slash = findSlash(numbers, end))
            p = parseNumber(slash + 1, end);
        // Unlike the plain Tukey entry, an out-of-range share is clamped and the entry kept.
        if (p > 1.0)
            p = 1.0;
        else if (p < 0.0)
            p = 0.0;
        if (parts > 1)
        {
            // One spec stands for the whole subdivision, so it takes one slot however many parts
            // it has. Its taper is divided by the parts: 0.5 over 4 parts is stored as 0.125. With
            // fewer than two parts nothing is added.
            BvacApodizationSpec spec = plain(BVAC_APODIZATION_SUBDIVIDE_TUKEY);
            spec.parts = parts;
            spec.p = static_cast<float>(p / parts);
            out[(*count)++] = spec;
        }
    }
}

// Rises from 0 at i = 0 through 0.5 halfway to 1 at i = period, and falls back to 0 at twice the
// period. The loops that call it do not run for a period of 0.
float raisedCosine(int32_t i, int32_t period)
{
    return 0.5f - 0.5f * std::cos(kPi * static_cast<float>(i) / static_cast<float>(period));
}

// Computes a[0] - a[1] cos(x) + a[2] cos(2x) - ..., with x going from 0 to 2 pi over the block.
// Hamming's 0.54 and 0.46 thus give 0.08 at the ends and 1 in the middle. The length must be at
// least 2, or n1 would be 0.
void cosineSum(float* w, int32_t length, const float* a, int terms)
{
    const float n1 = static_cast<float>(length - 1);
    for (int32_t n = 0; n < length; ++n)
    {
        float value = a[0];
        float sign = -1.0f;
        for (int k = 1; k < terms; ++k, sign = -sign)
            value += sign * a[k] * std::cos(2.0f * static_cast<float>(k) * kPi * static_cast<float>(n) / n1);
        w[n] = value;
    }
}

// The tapered share of the partial windows, kept inside (0, 1); half where it is not a number.
float partialTaper(float p)
{
    if (p <= 0.0f)
        return 0.05f;
    if (p >= 1.0f)
        return 0.95f;
    // NaN makes both comparisons above false, so it arrives here.
    if (p != p)
        return 0.5f;
    return p;
}
} // namespace

uint32_t bvacParseApodization(const char* windows, BvacApodizationSpec out[kBvacMaxApodizations])
{
    uint32_t count = 0;
    const char* p = windows != nullptr ? windows : "";
    // Entries are taken from left to right until the text or the table runs out; later ones are
    // ignored. Empty entries, as in "hann;;welch", add nothing.
    while (*p != '\0' && count < kBvacMaxApodizations)
    {
        const char* end = std::strchr(p, ';');
        if (end == nullptr)
            end = p + std::strlen(p);
        parseEntry(p, static_cast<size_t>(end - p), out, &count);
        p = *end == ';' ? end + 1 : end;
    }
    if (count == 0)
    {
        // Null, empty or wholly unusable text still yields one window, so the count returned is at
        // least 1.
        out[0] = tukey(0.5f);
        count = 1;
    }
    return count;
}

// Advances the step in place, even when it returns false. From depth 1 the order is 2/0, 2/2, 3/0
// to 3/5, 4/0 and so on: depth 2 has just two parts, deeper levels twice their depth. It ends past
// the requested parts or once a share of the block is 32 samples or fewer, so 128 samples stop
// after depth 3.
bool bvacSubdivisionNext(uint32_t parts, uint32_t blockSize, BvacSubdivisionStep* step)
{
    if (step->depth == 1)
        *step = { 2, 0 };
    else if (step->depth == 2)
        *step = step->part == 0 ? BvacSubdivisionStep { 2, 2 } : BvacSubdivisionStep { 3, 0 };
    else if (step->part + 1 < 2 * step->depth)
        ++step->part;
    else
        *step = { step->depth + 1, 0 };
    return step->depth <= parts && blockSize / step->depth > 32;
}

void bvacWindowTukey(float w[], int32_t length, float p)
{
    if (p <= 0.0f)
        p = 0.0f;
    else if (p >= 1.0f)
        p = 1.0f;
    else if (p != p)
        p = 0.5f;
    // The exact comparisons with 0 and 1 work because the clamping above assigns those very
    // values.
    if (p == 0.0f)
    {
        for (int32_t n = 0; n < length; ++n)
            w[n] = 1.0f;
        return;
    }
    if (p == 1.0f)
    {
        const float n1 = static_cast<float>(length - 1);
        for (int32_t n = 0; n < length; ++n)
            w[n] = 0.5f - 0.5f * std::cos(2.0f * kPi * static_cast<float>(n) / n1);
        return;
    }
    // np is the index of the last tapered sample. For 100 samples and p 0.5 it is 24: samples 0 to
    // 24 rise from 0 to 1 and 75 to 99 fall back to 0. In blocks too short for a taper it is not
    // positive and the window stays flat.
    const int32_t np = static_cast<int32_t>(p / 2.0f * static_cast<float>(length)) - 1;
    for (int32_t n = 0; n < length; ++n)
        w[n] = 1.0f;
    if (np > 0)
        for (int32_t n = 0; n <= np; ++n)
        {
            w[n] = raisedCosine(n, np);
            w[length - np - 1 + n] = raisedCosine(n + np, np);
        }
}

// One tapered bump between start and end, zero elsewhere. The five loops share n, so each
// continues where the last one stopped. For 1000 samples, 0.25 to 0.75 and p 0.5, np is 125: the
// rise covers 250 to 374, the flat top 375 to 624 and the fall 625 to 749.
void bvacWindowPartialTukey(float w[], int32_t length, float p, float start, float end)
{
    p = partialTaper(p);
    const int32_t s = static_cast<int32_t>(start * static_cast<float>(length));
    const int32_t e = static_cast<int32_t>(end * static_cast<float>(length));
    const int32_t np = static_cast<int32_t>(p / 2.0f * static_cast<float>(e - s));
    int32_t n = 0;
    for (; n < s && n < length; ++n)
        w[n] = 0.0f;
    for (int32_t i = 1; n < s + np && n < length; ++n, ++i)
        w[n] = raisedCosine(i, np);
    for (; n < e - np && n < length; ++n)
        w[n] = 1.0f;
    for (int32_t i = np; n < e && n < length; ++n, --i)
        w[n] = raisedCosine(i, np);
    for (; n < length; ++n)
        w[n] = 0.0f;
}

// The reverse of the partial window: zero between start and end, a tapered bump on either side.
// Each side's taper follows from its own length, so a start of 0 leaves only the right one. For
// 1000 samples, 0.25 to 0.75 and p 0.5, both tapers are 62 samples and 250 to 749 is zero.
void bvacWindowPunchoutTukey(float w[], int32_t length, float p, float start, float end)
{
    p = partialTaper(p);
    const int32_t s = static_cast<int32_t>(start * static_cast<float>(length));
    const int32_t e = static_cast<int32_t>(end * static_cast<float>(length));
    const int32_t ns = static_cast<int32_t>(p / 2.0f * static_cast<float>(s));
    const int32_t ne = static_cast<int32_t>(p / 2.0f * static_cast<float>(length - e));
    int32_t n = 0;
    for (int32_t i = 1; n < ns && n < length; ++n, ++i)
        w[n] = raisedCosine(i, ns);
    for (; n < s - ns && n < length; ++n)
        w[n] = 1.0f;
    for (int32_t i = ns; n < s && n < length; ++n, --i)
        w[n] = raisedCosine(i, ns);
    for (; n < e && n < length; ++n)
        w[n] = 0.0f;
    for (int32_t i = 1; n < e + ne && n < length; ++n, ++i)
        w[n] = raisedCosine(i, ne);
    for (; n < length - ne; ++n)
        w[n] = 1.0f;
    for (int32_t i = ne; n < length; ++n, --i)
        w[n] = raisedCosine(i, ne);
}

void bvacComputeWindow(const BvacApodizationSpec& spec, float w[], uint32_t blockSize)
{
    const auto length = static_cast<int32_t>(blockSize);
    // Too short for any shape (and never analysed with a window).
    if (length < 2)
    {
        for (int32_t n = 0; n < length; ++n)
            w[n] = 1.0f;
        return;
    }
    const int32_t last = length - 1;
    // The shapes that divide by this span length - 1 intervals, which puts the first and last
    // samples on the window's ends. The check above keeps it at 1 or more.
    const float n1 = static_cast<float>(last);
    switch (spec.type)
    {
        case BVAC_APODIZATION_BARTLETT:
        {
            // The last sample on the rising side. Five samples give 0, 0.5, 1, 0.5, 0; four give
            // 0, 2/3, 2/3, 0.
            const int32_t rising = (length & 1) ? last / 2 : length / 2 - 1;
            for (int32_t n = 0; n < length; ++n)
                w[n] = n <= rising ? 2.0f * static_cast<float>(n) / n1 : 2.0f - 2.0f * static_cast<float>(n) / n1;
            break;
        }
        case BVAC_APODIZATION_BARTLETT_HANN:
            // The constants add up to 0 at both ends (0.62 - 0.24 - 0.38) and to 1 in the middle
            // (0.62 + 0.38).
            for (int32_t n = 0; n < length; ++n)
                w[n] = 0.62f - 0.48f * std::fabs(static_cast<float>(n) / n1 - 0.5f)
                       - 0.38f * std::cos(2.0f * kPi * (static_cast<float>(n) / n1));
            break;
        case BVAC_APODIZATION_BLACKMAN:
        {
            const float a[] = { 0.42f, 0.5f, 0.08f };
            cosineSum(w, length, a, 3);
            break;
        }
        case BVAC_APODIZATION_BLACKMAN_HARRIS_4TERM_92DB_SIDELOBE:
        {
            const float a[] = { 0.35875f, 0.48829f, 0.14128f, 0.01168f };
            cosineSum(w, length, a, 4);
            break;
        }
        case BVAC_APODIZATION_CONNES:
        {
            const double half = last / 2.0;
            for (int32_t n = 0; n < length; ++n)
            {
                // k runs from -1 to 1 across the block, so the weight is 0 at both ends and 1 at
                // the centre.
                const double k = (static_cast<double>(n) - half) / half;
                const double inner = 1.0 - k * k;
                w[n] = static_cast<float>(inner * inner);
            }
            break;
        }
        case BVAC_APODIZATION_FLATTOP:
        {
            // The alternating sum is about -0.0004 at the ends, so this window dips slightly below
            // zero.
            const float a[] = { 0.21557895f, 0.41663158f, 0.277263158f, 0.083578947f, 0.006947368f };
            cosineSum(w, length, a, 5);
            break;
        }
        case BVAC_APODIZATION_GAUSS:
        {
            double stddev = spec.stddev;
            // Specs from the parser already satisfy this range; the test covers specs filled in
            // elsewhere, and its negated form catches NaN too. At 0.25 the end samples are
            // exp(-8), about 0.0003.
            if (! (stddev > 0.0 && stddev <= 0.5))
                stddev = 0.25;
            const double half = last / 2.0;
            for (int32_t n = 0; n < length; ++n)
            {
                const double k = (static_cast<double>(n) - half) / (stddev * half);
                w[n] = static_cast<float>(std::exp(-0.5 * k * k));
            }
            break;
        }
        case BVAC_APODIZATION_HAMMING:
        {
            const float a[] = { 0.54f, 0.46f };
            cosineSum(w, length, a, 2);
            break;
        }
        case BVAC_APODIZATION_HANN:
        {
            const float a[] = { 0.5f, 0.5f };
            cosineSum(w, length, a, 2);
            break;
        }
        case BVAC_APODIZATION_KAISER_BESSEL:
        {
            const float a[] = { 0.402f, 0.498f, 0.098f, 0.001f };
            cosineSum(w, length, a, 4);
            break;
        }
        case BVAC_APODIZATION_NUTTALL:
        {
            const float a[] = { 0.3635819f, 0.4891775f, 0.1365995f, 0.0106411f };
            cosineSum(w, length, a, 4);
            break;
        }
        case BVAC_APODIZATION_RECTANGLE:
            for (int32_t n = 0; n < length; ++n)
                w[n] = 1.0f;
            break;
        case BVAC_APODIZATION_TRIANGLE:
        {
            // Unlike Bartlett, this triangle does not reach zero: five samples give 1/3, 2/3, 1,
            // 2/3, 1/3.
            const int32_t rising = (length & 1) ? (length + 1) / 2 : length / 2;
            const float scale = static_cast<float>(length + 1);
            for (int32_t n = 0; n < length; ++n)
            {
                const int32_t i = n + 1;
                w[n] = i <= rising ? 2.0f * static_cast<float>(i) / scale
                                   : 2.0f * static_cast<float>(length - i + 1) / scale;
            }
            break;
        }
        case BVAC_APODIZATION_TUKEY:
        // A subdivided spec gets a Tukey window over the whole block here, with the taper that
        // parseEntry already divided by the number of parts.
        case BVAC_APODIZATION_SUBDIVIDE_TUKEY: bvacWindowTukey(w, length, spec.p); break;
        case BVAC_APODIZATION_PARTIAL_TUKEY: bvacWindowPartialTukey(w, length, spec.p, spec.start, spec.end); break;
        case BVAC_APODIZATION_PUNCHOUT_TUKEY: bvacWindowPunchoutTukey(w, length, spec.p, spec.start, spec.end); break;
        case BVAC_APODIZATION_WELCH:
        {
            const double half = last / 2.0;
            for (int32_t n = 0; n < length; ++n)
            {
                // The same parabola that the Connes window squares, again 0 at both ends and 1 at
                // the centre.
                const double k = (static_cast<double>(n) - half) / half;
                w[n] = static_cast<float>(1.0 - k * k);
            }
            break;
        }
    }
}
