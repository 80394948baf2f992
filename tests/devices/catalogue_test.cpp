/*
 * Checks how raw device descriptions become a catalogue and how that catalogue is thinned out and
 * searched. Descriptions pass through catalogue_from_device_info, which truncates rates and
 * repairs names; filter_unique_devices then keeps one entry per pair of channels and rate, and
 * get_device_params_by_name searches names in index order. The lookup cases also pin the exact
 * text written along the way, so a change in wording or spacing fails them.
 */
#include "devices/catalogue.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "support/case_name.hpp"

namespace orvane {
namespace {

TEST(TruncateSampleRate, DropsTheFractionTowardZero) {
    EXPECT_EQ(truncate_sample_rate(22050.5), 22050);
    EXPECT_EQ(truncate_sample_rate(44100.0), 44100);
    EXPECT_EQ(truncate_sample_rate(47999.999), 47999);
    // Truncation goes toward zero, so -0.5 gives 0, where rounding down would give -1.
    EXPECT_EQ(truncate_sample_rate(-0.5), 0);
    // Nonsense reported by a driver must not be undefined behaviour.
    EXPECT_EQ(truncate_sample_rate(std::numeric_limits<double>::quiet_NaN()), 0);
    // Finite, but too large for an integer, where a bare cast is undefined; the result is 0, not
    // the largest integer.
    EXPECT_EQ(truncate_sample_rate(1e300), 0);
}

TEST(CatalogueFromDeviceInfo, KeepsInputDevicesUnderTheirIndexWithRepairedNames) {
    const DeviceCatalogue catalogue = catalogue_from_device_info({
        {0, "Speakers", 0, 48000.0},
        {1, "\x83\x7d\x83\x43\x83\x4e", 1, 44100.0},              // raw code-page-932 bytes
        {2, "\xc2\x83\x7d\xc2\x83\x43\xc2\x83\x4e", 2, 22050.5},  // the same, read as Latin-1
        {3, "HDMI", -1, 48000.0},
        {4, "USB Mic", 2, 48000.0},
    });
    // Indices 0 and 3 drop out because their channel counts, 0 and -1, are not positive. The rest
    // keep their own index instead of being renumbered, so the keys have gaps. Both damaged
    // spellings end as the same name, and 22050.5 is stored as 22050.
    const DeviceCatalogue expected{
        {1, {"\u30DE\u30A4\u30AF", 1, 44100}},
        {2, {"\u30DE\u30A4\u30AF", 2, 22050}},
        {4, {"USB Mic", 2, 48000}},
    };
    EXPECT_EQ(catalogue, expected);
}

TEST(FilterUniqueDevices, TheFirstEntryOfEachPairStays) {
    const DeviceCatalogue devices{
        {0, {"Built-in", 2, 48000}}, {2, {"USB", 2, 48000}},    {3, {"Built-in", 1, 48000}},
        {5, {"Rate A", 2, 22050}},   {6, {"Rate B", 2, 22050}}, {9, {"Built-in", 2, 44100}},
    };
    const DeviceCatalogue before = devices;
    // The name plays no part in the comparison: index 6 goes although "Rate B" is a new name,
    // since 5 already has (2, 22050), while 9 stays although "Built-in" is repeated, since (2,
    // 44100) is new.
    const DeviceCatalogue expected{
        {0, {"Built-in", 2, 48000}},
        {3, {"Built-in", 1, 48000}},
        {5, {"Rate A", 2, 22050}},
        {9, {"Built-in", 2, 44100}},
    };
    EXPECT_EQ(filter_unique_devices(devices), expected);
    EXPECT_EQ(devices, before);
    EXPECT_TRUE(filter_unique_devices({}).empty());
}

// Both rates are cut to 22050 before the filter sees them, so (2, 22050) occurs twice and index 0
// wins.
TEST(FilterUniqueDevices, RatesThatDifferOnlyInTheFractionAreOnePair) {
    const DeviceCatalogue catalogue = filter_unique_devices(
        catalogue_from_device_info({{0, "A", 2, 22050.5}, {1, "B", 2, 22050.25}}));
    ASSERT_EQ(catalogue.size(), 1U);
    EXPECT_EQ(catalogue.begin()->second.name, "A");
}

struct LookupCase {
    const char* what;
    DeviceCatalogue devices;
    std::string name;
    // Holds no value when no name contains the text.
    std::optional<DeviceParams> expected;
    std::string lines;
};

// Test output names the case, not its bytes.
void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << c.what;
}

class Lookup : public testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FirstSubstringMatchWinsAndEveryStepIsWritten) {
    std::ostringstream out;
    EXPECT_EQ(get_device_params_by_name(GetParam().devices, GetParam().name, out),
              GetParam().expected)
        << GetParam().what;
    EXPECT_EQ(out.str(), GetParam().lines) << GetParam().what;
}

// "Microphone" stands before "Mic" on purpose: a search for "Mic" stops at index 3 and never
// reaches the exact name at index 7.
const DeviceCatalogue mics{
    {0, {"Line In", 1, 44100}}, {3, {"Microphone", 2, 48000}}, {7, {"Mic", 1, 16000}}};

// A hit ends the log with HIT, and later entries get no compare line; a miss lists each entry and
// has no closing line.
INSTANTIATE_TEST_SUITE_P(
    Names, Lookup,
    testing::Values(
        LookupCase{"earlier name containing the text wins over an exact match", mics, "Mic",
                   DeviceParams{2, 48000},
                   "DEBUG name repr: 'Mic'\n  compare: Line In\n  compare: Microphone\n  HIT\n"},
        LookupCase{"exact match", mics, "Line In", DeviceParams{1, 44100},
                   "DEBUG name repr: 'Line In'\n  compare: Line In\n  HIT\n"},
        LookupCase{"case matters", mics, "mic", std::nullopt,
                   "DEBUG name repr: 'mic'\n  compare: Line In\n  compare: Microphone\n"
                   "  compare: Mic\n"},
        LookupCase{"empty text matches the first entry", mics, "", DeviceParams{1, 44100},
                   "DEBUG name repr: ''\n  compare: Line In\n  HIT\n"},
        LookupCase{"empty catalogue", {}, "Mic", std::nullopt, "DEBUG name repr: 'Mic'\n"},
        LookupCase{"control characters in names stay on one line",
                   {{0, {"evil\nname\x1b[2J", 2, 48000}}},
                   "evil\nname\x1b[2J",
                   DeviceParams{2, 48000},
                   "DEBUG name repr: 'evil\\nname\\x1b[2J'\n  compare: evil\\nname\\x1b[2J\n"
                   "  HIT\n"},
        LookupCase{"Japanese names",
                   {{0, {"USB \u30DE\u30A4\u30AF", 1, 48000}}},
                   "\u30DE\u30A4\u30AF",
                   DeviceParams{1, 48000},
                   "DEBUG name repr: '\u30DE\u30A4\u30AF'\n  compare: USB \u30DE\u30A4\u30AF\n"
                   "  HIT\n"}),
    testing_support::NamedAfterWhat());

}  // namespace
}  // namespace orvane
