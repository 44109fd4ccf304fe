// The toolbox image built from the design table, the interface-id records and the version
// record.
#include "package/resources.hpp"

#include <array>
#include <stdexcept>

#include "control/design.hpp"

namespace velmonth::package {

namespace {

struct Rgb {
    std::uint8_t red, green, blue;
};

// The standard 16-colour palette; every colour of the toolbox image is one of these.
constexpr std::array<Rgb, 16> kSixteenColours{{
    {0, 0, 0},
    {128, 0, 0},
    {0, 128, 0},
    {128, 128, 0},
    {0, 0, 128},
    {128, 0, 128},
    {0, 128, 128},
    {192, 192, 192},
    {128, 128, 128},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

// Finds the letter's entry in toolbox_palette(), then the position of that entry's colour in
// kSixteenColours; the position is the 4-bit pixel value. A letter with no entry, or whose colour
// matches none of the sixteen, reaches the throw.
std::uint8_t palette_index(char letter) {
    for (const PaletteEntry& e : toolbox_palette()) {
        if (e.letter != letter) continue;
        for (std::size_t i = 0; i < kSixteenColours.size(); ++i) {
            const Rgb& c = kSixteenColours[i];
            if (c.red == e.red && c.green == e.green && c.blue == e.blue)
                return static_cast<std::uint8_t>(i);
        }
    }
    throw std::logic_error("toolbox image: a colour outside the 16-colour palette");
}

// Little-endian, low byte first: 0x1234 is written as 0x34 then 0x12.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

// Written as two little-endian halves, low half first, so 0x0A0B0C0D becomes 0D 0C 0B 0A.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The text versions match the fixed numbers 1, 0, 0, 10 set in version_info. The array has static
// storage, so the pointers that version_info hands out stay valid for the library's lifetime.
constexpr com::VersionString kVersionStrings[] = {
    {"FileVersion", "1.00.0010"},
    {"ProductVersion", "1.00.0010"},
    {"ProductName", "velMonthPicker"},
    {"InternalName", "velMonthPicker"},
    {"OriginalFilename", "velMonthPicker.ocx"},
    {"OLESelfRegister", ""},
};

}  // namespace

std::vector<std::uint8_t> toolbox_bitmap() {
    constexpr std::uint32_t kFileHeader = 14, kInfoHeader = 40, kPalette = 16 * 4;
    // Each row is padded to a multiple of 4 bytes: for a width of 16, 16 × 4 = 64 bits, (64 + 31)
    // / 32 = 2 words, so 8 bytes per row.
    constexpr std::uint32_t kRowBytes = (kToolboxWidth * 4 + 31) / 32 * 4;
    constexpr std::uint32_t kPixels = kRowBytes * kToolboxHeight;
    // The pixels start right after the three headers: 14 + 40 + 64 = 118 bytes.
    constexpr std::uint32_t kOffset = kFileHeader + kInfoHeader + kPalette;

    std::vector<std::uint8_t> bmp;
    bmp.reserve(kOffset + kPixels);
    bmp.push_back('B');
    bmp.push_back('M');
    // The file size covers the headers, the palette and every padded row.
    put32(bmp, kOffset + kPixels);
    put32(bmp, 0);  // reserved
    put32(bmp, kOffset);

    put32(bmp, kInfoHeader);
    put32(bmp, kToolboxWidth);
    put32(bmp, kToolboxHeight);  // positive: rows stored bottom-up
    put16(bmp, 1);               // planes
    put16(bmp, 4);               // bits per pixel
    put32(bmp, 0);               // uncompressed
    put32(bmp, kPixels);
    put32(bmp, 2835);  // 72 dots per inch
    put32(bmp, 2835);
    put32(bmp, 16);  // colours used
    put32(bmp, 0);   // all important

    // BMP palette entries are stored blue, green, red, then a zero reserved byte.
    for (const Rgb& c : kSixteenColours) {
        bmp.push_back(c.blue);
        bmp.push_back(c.green);
        bmp.push_back(c.red);
        bmp.push_back(0);
    }

    const auto rows = toolbox_rows();
    // The last row of toolbox_rows() is written first, because the positive height makes the file
    // bottom-up.
    for (int y = kToolboxHeight - 1; y >= 0; --y) {
        const char* row = rows[static_cast<std::size_t>(y)];
        std::uint32_t written = 0;
        // Two pixels go in each byte, the left one in the high nibble. The loop reads row[x + 1],
        // so it relies on an even width.
        for (int x = 0; x < kToolboxWidth; x += 2, ++written)
            bmp.push_back(
                static_cast<std::uint8_t>(palette_index(row[x]) << 4 | palette_index(row[x + 1])));
        // Pads each row with zeros up to kRowBytes.
        for (; written < kRowBytes; ++written) bmp.push_back(0);
    }
    return bmp;
}

// A 4-byte length of 16 comes first, then the identifier's bytes, 20 bytes in all.
std::vector<std::uint8_t> interface_id_record(const com::Guid& id) {
    std::vector<std::uint8_t> record;
    put32(record, 16);
    for (std::uint8_t b : com::guid_bytes(id)) record.push_back(b);
    return record;
}

com::VersionInfo version_info() noexcept {
    com::VersionInfo v;
    v.fixed.file_version = {1, 0, 0, 10};
    v.fixed.product_version = {1, 0, 0, 10};
    v.fixed.flags_mask = 0;
    v.fixed.flags = 0;
    v.fixed.os = 4;         // 32-bit Windows
    v.fixed.file_type = 2;  // dynamic-link library
    v.fixed.file_subtype = 0;
    // The block name "040904B0" is this language in hex followed by the code page in hex (1200 =
    // 0x04B0).
    v.language = 0x0409;
    v.code_page = 1200;
    v.block = "040904B0";
    v.strings = kVersionStrings;
    v.string_count = std::size(kVersionStrings);
    return v;
}

}  // namespace velmonth::package
