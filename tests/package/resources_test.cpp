// The library's resources read through its resource interface: the toolbox image pixel by pixel
// against the picture it must show, the interface-id records and the version record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/design.hpp"
#include "package/library_client.hpp"
#include "support/toolbox_picture.hpp"

namespace velmonth::testing {
namespace {

// Builds a 32-bit value from four bytes, least significant first. The top byte is cast to unsigned
// before the shift so it is not shifted into the sign bit of a promoted int. For example, bytes 28
// 00 00 00 give 40.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// Two-byte form of le32: bytes 04 00 give 4.
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

TEST(Resources, ToolboxImageIsTheExpectedPictureAsA16ColourBitmap) {
    const auto resources = package_resources();
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(resources->GetResource("BITMAP", com::kToolboxBitmapId, &data, &size), com::kOk);
    // The smallest possible bitmap is a 14-byte file header, a 40-byte info header and a 16-entry
    // palette of 4 bytes each (64). It is checked before any header field is read so those reads
    // stay inside the resource.
    ASSERT_GE(size, 14u + 40u + 64u);

    ASSERT_EQ(data[0], 'B');
    ASSERT_EQ(data[1], 'M');
    // The size field at offset 2 of the file header must equal the length the resource interface
    // reports.
    EXPECT_EQ(le32(data + 2), size);
    // Offset 10 of the file header gives where the pixel rows begin, counted from the start of the
    // resource.
    const std::uint32_t pixels_at = le32(data + 10);
    const std::uint8_t* info = data + 14;
    EXPECT_EQ(le32(info), 40u);
    EXPECT_EQ(static_cast<std::int32_t>(le32(info + 4)), kToolboxWidth);
    EXPECT_EQ(static_cast<std::int32_t>(le32(info + 8)), kToolboxHeight);  // bottom-up
    EXPECT_EQ(le16(info + 12), 1);                                         // planes
    EXPECT_EQ(le16(info + 14), 4);                                         // bits per pixel
    EXPECT_EQ(le32(info + 16), 0u);                                        // uncompressed
    EXPECT_EQ(le32(info + 32), 16u);                                       // colours used
    const std::uint8_t* palette = info + 40;

    // Each row is padded to a whole number of 32-bit words. At 4 bits per pixel, a width of 16
    // gives (64 + 31) / 32 * 4 = 8 bytes, and a width of 15 gives (60 + 31) / 32 * 4 = 8 as well.
    const std::uint32_t row_bytes = (kToolboxWidth * 4 + 31) / 32 * 4;
    // The pixel rows must end exactly at the end of the resource, so any trailing or missing bytes
    // fail here.
    ASSERT_EQ(size, pixels_at + row_bytes * kToolboxHeight);
    for (int y = 0; y < kToolboxHeight; ++y) {
        // With a positive height the rows are stored bottom-up, so picture row y is stored row
        // height - 1 - y.
        const std::uint8_t* row = data + pixels_at + (kToolboxHeight - 1 - y) * row_bytes;
        for (int x = 0; x < kToolboxWidth; ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            const std::uint8_t byte = row[x / 2];
            // Two pixels share a byte: the even x is the high nibble and the odd x is the low one.
            const int index = x % 2 == 0 ? byte >> 4 : byte & 0xF;
            const std::uint8_t* rgbq = palette + 4 * index;
            const char letter =
                kToolboxPicture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            const auto want = toolbox_colour(letter);
            ASSERT_TRUE(want.has_value()) << letter;
            // Palette entries are stored blue, green, red, reserved, so they are reordered before
            // being compared with Rgb.
            EXPECT_EQ((Rgb{rgbq[2], rgbq[1], rgbq[0]}), *want);
        }
    }
}

// Each record is a 4-byte little-endian length of 16 followed by the 16 bytes of the id, 20 bytes
// in all.
TEST(Resources, InterfaceIdRecords) {
    const auto resources = package_resources();
    const std::pair<const char*, com::Guid> records[] = {
        {"_IID_VELMONTH", com::kDefaultInterfaceId},
        {"_SRCIID_VELMONTH", com::kEventInterfaceId},
    };
    for (const auto& [type, id] : records) {
        SCOPED_TRACE(type);
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        ASSERT_EQ(resources->GetResource(type, 1, &data, &size), com::kOk);
        ASSERT_EQ(size, 20u);
        EXPECT_EQ(le32(data), 16u);
        const auto bytes = com::guid_bytes(id);
        EXPECT_EQ(std::memcmp(data + 4, bytes.data(), 16), 0);
        EXPECT_EQ(le32(data + 4), id.data1);  // memory order: data1 little-endian first
    }
}

TEST(Resources, UnknownResourcesAreRefused) {
    const auto resources = package_resources();
    // The outputs are seeded with non-null, non-zero values, so the test can see that a refused
    // lookup clears both.
    const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(1);
    std::uint32_t size = 7;
    EXPECT_EQ(resources->GetResource("BITMAP", 1, &data, &size), com::kResourceNameNotFound);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    // A known type with an id it does not hold gives name-not-found. A type that is not there at
    // all gives type-not-found.
    EXPECT_EQ(resources->GetResource("_IID_VELMONTH", 2, &data, &size), com::kResourceNameNotFound);
    EXPECT_EQ(resources->GetResource("ICON", 1, &data, &size), com::kResourceTypeNotFound);
    // A null type name and a null data pointer are both refused as invalid arguments.
    EXPECT_EQ(resources->GetResource(nullptr, 1, &data, &size), com::kInvalidArg);
    EXPECT_EQ(resources->GetResource("BITMAP", com::kToolboxBitmapId, nullptr, &size),
              com::kInvalidArg);
}

TEST(Resources, VersionRecord) {
    com::VersionInfo v;
    ASSERT_EQ(package_resources()->GetVersionInfo(&v), com::kOk);
    const std::array<std::uint16_t, 4> version{1, 0, 0, 10};
    EXPECT_EQ(v.fixed.file_version, version);
    EXPECT_EQ(v.fixed.product_version, version);
    EXPECT_EQ(v.fixed.file_type, 2u);  // dynamic-link library
    EXPECT_EQ(v.fixed.os, 4u);         // 32-bit Windows
    EXPECT_EQ(v.fixed.flags, 0u);
    EXPECT_EQ(v.language, 0x0409);
    EXPECT_EQ(v.code_page, 1200);
    EXPECT_STREQ(v.block, "040904B0");

    const std::pair<std::string, std::string> expected[] = {
        {"FileVersion", "1.00.0010"},
        {"ProductVersion", "1.00.0010"},
        {"ProductName", "velMonthPicker"},
        {"InternalName", "velMonthPicker"},
        {"OriginalFilename", "velMonthPicker.ocx"},
        {"OLESelfRegister", ""},
    };
    // The strings are compared in table order, so an extra, missing or reordered entry fails.
    ASSERT_EQ(v.string_count, std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].first);
        ASSERT_NE(v.strings[i].key, nullptr);
        ASSERT_NE(v.strings[i].value, nullptr);  // present, even when empty
        EXPECT_EQ(v.strings[i].key, expected[i].first);
        EXPECT_EQ(v.strings[i].value, expected[i].second);
    }
}

}  // namespace
}  // namespace velmonth::testing
