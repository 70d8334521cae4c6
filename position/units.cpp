// The library's unit table and the names of the position-instrument types.
#include <array>
#include <cctype>

#include "position/position.h"

namespace {

// Codes run from 0 to 72; pi_unit_factor answers 0 outside that range, the same as for a code
// without an entry.
constexpr int kUnits = 73;

// Units per metre (per radian, square metre, cubic metre), by code; 0 where a
// code has no entry. Areas and volumes are the squares and cubes of the lengths.
constexpr std::array<double, kUnits> make_factors()
{
    std::array<double, kUnits> f{};
    const double lengths[12] = {1e10,      100,       3.280839895013123, 39.37007874015748,
                                1,         39370078.74015748, 1e6,       1e6,
                                1000,      39370.07874015748, 39370078740.15748, 1e9};
    const double areas[12] = {1e20, 1e4, 10.763910416702721, 1550.0031000062, 1,
                              1550003100006200.0, 1e12, 1e12, 1e6, 1550003100.0062,
                              1.5500031000062e21, 1e18};
    const double volumes[12] = {1e30, 1e6, 35.31466672148859, 61023.74409473228, 1,
                                6.102374409473228e22, 1e18, 1e18, 1e9, 61023744094732.28,
                                6.102374409473228e31, 1e27};
    // Lengths take codes 11 to 22, areas 41 to 52 and volumes 61 to 72, each at the same offset in
    // its block: code 13 is lengths[2], code 43 areas[2], code 63 volumes[2].
    for (int i = 0; i < 12; ++i) {
        f[static_cast<std::size_t>(11 + i)] = lengths[i];
        f[static_cast<std::size_t>(41 + i)] = areas[i];
        f[static_cast<std::size_t>(61 + i)] = volumes[i];
    }
    // Codes 23 to 26 and 31 to 36 stand alone; every other code, 0 to 10 among them, keeps the
    // zero from the initializer.
    f[23] = 1;
    f[24] = 6.32991528e-07;
    f[25] = 6.32991501e-07;
    f[26] = 0.0005;
    f[31] = 3437.746770784939;
    f[32] = 206264.80624709636;
    f[33] = 57.29577951308232;
    f[34] = 1e6;
    f[35] = 1000;
    f[36] = 1;
    return f;
}

// Evaluated at compile time, so a lookup is a bounds check and an index.
constexpr std::array<double, kUnits> kFactors = make_factors();

constexpr const char *kTypeNames[PI_TYPE_COUNT] = {
    "None", "Orbis", "KMI", "Heid", "LCDMI", "MicroLYNX", "ZEncoder",
    "USDED2", "KMI501", "METRONICS", "QMXKMI501", "Renishaw_StepNet", "StepNet",
};

// Compares byte by byte without case; the final test makes a mere prefix of a name fail to match
// it.
bool same_no_case(const char *a, const char *b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

}  // namespace

extern "C" {

double pi_unit_factor(int32_t unit)
{
    return unit >= 0 && unit < kUnits ? kFactors[static_cast<std::size_t>(unit)] : 0.0;
}

// Null for a type outside 0 to PI_TYPE_COUNT - 1.
const char *pi_type_name(int32_t type)
{
    return type >= 0 && type < PI_TYPE_COUNT ? kTypeNames[type] : nullptr;
}

// Scans the types in order and returns the first whose name matches without case, so "none" gives
// 0; a null or unknown name gives -1.
int32_t pi_type_from_name(const char *name)
{
    if (name == nullptr)
        return -1;
    for (int32_t t = 0; t < PI_TYPE_COUNT; ++t) {
        if (same_no_case(name, kTypeNames[t]))
            return t;
    }
    return -1;
}

}  // extern "C"
