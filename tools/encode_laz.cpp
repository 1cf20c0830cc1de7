// Compresses a LAS file of point format 0 into LAZ (POINT10 version 2, pointwise chunks of any
// size, with a chunk table), so benchmarks can have chunks far larger than the usual 50 000:
//   encode_laz INPUT.las OUTPUT.laz [CHUNK_POINTS]      (default 50000)
// The header and VLRs are kept; the LASzip VLR is added after them. Every chunk is decoded again
// with our own POINT10 decoder right after it is encoded and must give back each input record
// byte for byte, and consume exactly the bytes written, or the tool fails.
#include "common/byte_reader.hpp"
#include "input/byte_source.hpp"
#include "input/las_header.hpp"
#include "input/las_vlr.hpp"
#include "input/laz/arithmetic_decoder.hpp"
#include "input/laz/point10_decoder.hpp"
#include "laz_encoding/arithmetic_encoder.hpp"
#include "laz_encoding/laz_chunk_table_writer.hpp"
#include "laz_encoding/point10_encoder.hpp"
#include "mapped_file.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace cloudthin;

// Serves as the distance between records in the input and as the length of the raw record that
// opens each chunk. encode refuses input whose header gives another length.
constexpr std::size_t record_length = 20;
// Together with the user id "laszip encoded", this id marks the VLR that LAZ readers look for.
constexpr std::uint16_t laszip_record_id = 22204;

// Adds the bytes of value at the end, in the host's byte order. T sets the width of the field, so
// callers name it: a bare append(vlr, 0) would write an int instead of the two bytes wanted.
template <class T> void append(std::vector<std::byte>& bytes, T value) {
    const auto at = bytes.size();
    bytes.resize(at + sizeof value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Overwrites bytes in place, where append adds them. memcpy lets the target be unaligned, and the
// type of value decides how many bytes change.
template <class T> void store(std::byte* at, T value) { std::memcpy(at, &value, sizeof value); }

// The LASzip VLR for point format 0: compressor 2 (pointwise, chunked), one POINT10 v2 item.
std::vector<std::byte> laszip_vlr(std::uint32_t chunk_points) {
    // The first five fields form the 54-byte VLR header (2 + 16 + 2 + 2 + 32); everything after
    // the description is payload.
    std::vector<std::byte> vlr;
    append<std::uint16_t>(vlr, 0);
    // The array's unused tail is filled with zeros, and the loop writes all 16 bytes, which keeps
    // the field at its fixed width. The description below works the same way.
    char user_id[16] = "laszip encoded";
    for (char c : user_id)
        vlr.push_back(static_cast<std::byte>(c));
    append<std::uint16_t>(vlr, laszip_record_id);
    // Payload length. It must match the fields appended after the description: 2 + 2 + 1 + 1 + 2 +
    // 4 + 4 + 8 + 8 + 2 + 6 = 40.
    append<std::uint16_t>(vlr, 40);
    char description[32] = "cloudthin encode_laz";
    for (char c : description)
        vlr.push_back(static_cast<std::byte>(c));
    append<std::uint16_t>(vlr, 2); // compressor: pointwise chunked
    append<std::uint16_t>(vlr, 0); // arithmetic coder
    vlr.push_back(std::byte{2});   // writer version 2.2.0, informational only
    vlr.push_back(std::byte{2});
    append<std::uint16_t>(vlr, 0);
    append<std::uint32_t>(vlr, 0); // options
    append<std::uint32_t>(vlr, chunk_points);
    append<std::int64_t>(vlr, -1);
    append<std::int64_t>(vlr, -1);
    append<std::uint16_t>(vlr, 1);  // one item:
    append<std::uint16_t>(vlr, 6);  // POINT10,
    append<std::uint16_t>(vlr, 20); // 20 bytes,
    append<std::uint16_t>(vlr, 2);  // version 2
    return vlr;
}

// Header and VLRs of the input, then the LASzip VLR; bytes between the VLRs and the points are
// dropped.
std::vector<std::byte> laz_prefix(std::span<const std::byte> file, const las_header& header,
                                  std::uint32_t chunk_points) {
    // Walks the VLRs to find where the last one ends. A 227-byte header and one VLR with a
    // 100-byte payload give 227 + 54 + 100 = 381.
    std::size_t end = header.header_size;
    for (std::uint32_t i = 0; i < header.vlr_count; ++i) {
        // Makes sure the 54-byte VLR header lies before the points before its length field is
        // read.
        if (end + 54 > header.offset_to_point_data)
            throw std::runtime_error("VLR " + std::to_string(i) + " does not fit");
        // The payload length sits at byte 20 of a VLR header, after 2 + 16 + 2 bytes.
        end += 54 + load_le<std::uint16_t>(file.data() + end + 20);
    }
    // Catches a last VLR whose header fits but whose payload does not; the loop tests only the
    // headers.
    if (end > header.offset_to_point_data)
        throw std::runtime_error("the VLRs run into the point data");
    std::vector<std::byte> prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
    const std::vector<std::byte> vlr = laszip_vlr(chunk_points);
    prefix.insert(prefix.end(), vlr.begin(), vlr.end());
    // The prefix grew by the 94-byte VLR and may have lost a gap before the points, so the offset
    // to the point data is set to its new size. That is where encode writes the chunk table
    // pointer.
    store(&prefix[96], static_cast<std::uint32_t>(prefix.size()));
    // Counts the added LASzip VLR; without this, readers walking the VLRs would stop before it.
    store(&prefix[100], header.vlr_count + 1);
    prefix[104] = std::byte{0x80}; // compressed, point format 0
    return prefix;
}

// Compares field by field with the record parsed afresh. The fields cover all 20 bytes of a format
// 0 record: 12 for x, y and z, 2 + 1 + 1 + 1 + 1 for the next five, and 2 for the source id.
bool same_record(const laz::point10_fields& p, const std::byte* record) {
    const laz::point10_fields want = laz::point10_fields::from_record(record);
    return p.x == want.x && p.y == want.y && p.z == want.z && p.intensity == want.intensity &&
           p.bits == want.bits && p.classification == want.classification &&
           p.scan_angle_rank == want.scan_angle_rank && p.user_data == want.user_data &&
           p.point_source_id == want.point_source_id;
}

// Decodes the chunk just encoded and compares it with its records.
void verify_chunk(const std::byte* raw, std::uint64_t count, std::span<const std::byte> stream,
                  std::uint64_t first) {
    // The decoder lives on between calls, so init has to start it again from the first record of
    // each chunk.
    static laz::point10_v2_decoder point10;
    point10.init(raw);
    laz::arithmetic_decoder decoder;
    decoder.init(stream);
    // Record 0 is stored raw and not in the stream, so decoding starts at 1. Adding first in the
    // message turns the chunk index into the record's number in the file.
    for (std::uint64_t i = 1; i < count; ++i) {
        point10.decode(decoder);
        if (!same_record(point10.last(), raw + i * record_length))
            throw std::runtime_error("encoder fault: record " + std::to_string(first + i) +
                                     " decodes differently");
    }
    // Matching records are not enough: bytes left over, or reads past the end, would make the
    // chunk table's size disagree with what a decoder consumes.
    if (decoder.overrun() || decoder.consumed() != stream.size())
        throw std::runtime_error("encoder fault: the chunk at record " + std::to_string(first) +
                                 " is not consumed exactly");
}

void write_all(std::FILE* out, const void* data, std::size_t size, const char* path) {
    if (std::fwrite(data, 1, size, out) != size)
        throw std::runtime_error(std::string("cannot write ") + path);
}

// Writes the prefix, an 8-byte pointer, the chunks and the chunk table, then goes back to fill in
// the pointer, since the table's position is known only after the last chunk.
void encode(const std::string& input, const char* output, std::uint32_t chunk_points) {
    const tools::mapped_file mapped(input);
    const std::span<const std::byte> file = mapped.bytes();
    const std::unique_ptr<byte_source> source = memory_source(file);
    const las_header header = read_las_header(*source);
    // Either sign of compression is enough to refuse the input, as a second LASzip VLR would
    // otherwise be added.
    if (header.compression_flagged || find_laszip_vlr(*source, header))
        throw std::runtime_error("the input is already compressed");
    if (header.point_format != 0 || header.record_length != record_length)
        throw std::runtime_error("only point format 0 with 20-byte records can be encoded");
    if (file.size() - header.offset_to_point_data < header.point_count * record_length)
        throw std::runtime_error("the input holds fewer records than its header counts");

    // Built before the output is opened, because "wb" empties an existing file and a bad VLR
    // should fail before that.
    const std::vector<std::byte> prefix = laz_prefix(file, header, chunk_points);
    std::FILE* out = std::fopen(output, "wb");
    if (out == nullptr)
        throw std::runtime_error(std::string("cannot create ") + output);
    write_all(out, prefix.data(), prefix.size(), output);
    // Holds the place of the chunk table's offset until the seek below.
    const std::int64_t placeholder = -1;
    write_all(out, &placeholder, 8, output);

    tools::point10_v2_encoder point10;
    std::vector<tools::chunk_record> chunks;
    // The file position after the prefix and the pointer. Each chunk adds its bytes, so after the
    // loop it is where the table starts: a 400-byte prefix and one 1000-byte chunk give 1408.
    std::uint64_t table_at = prefix.size() + 8;
    const std::byte* records = file.data() + header.offset_to_point_data;
    for (std::uint64_t first = 0; first < header.point_count; first += chunk_points) {
        // The last chunk takes what remains: 120000 points in chunks of 50000 give 50000, 50000
        // and 20000.
        const std::uint64_t count =
            std::min<std::uint64_t>(chunk_points, header.point_count - first);
        const std::byte* raw = records + first * record_length;
        // Each chunk restarts the point encoder from its own first record and uses a new
        // arithmetic encoder, so it can be decoded without the chunks before it.
        point10.init(raw);
        testing::test_encoder encoder;
        for (std::uint64_t i = 1; i < count; ++i)
            point10.encode(encoder, raw + i * record_length);
        const std::vector<std::byte> stream = encoder.finish();
        // Runs before the chunk is written, so a chunk that fails never reaches the output.
        verify_chunk(raw, count, stream, first);
        write_all(out, raw, record_length, output);
        write_all(out, stream.data(), stream.size(), output);
        // The table's size includes the raw first record: a 980-byte stream makes a 1000-byte
        // chunk.
        const std::size_t bytes = record_length + stream.size();
        chunks.push_back({static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(bytes)});
        table_at += bytes;
    }
    const std::vector<std::byte> table = tools::encode_chunk_table(chunks, false);
    write_all(out, table.data(), table.size(), output);
    const auto pointer = static_cast<std::int64_t>(table_at);
    if (std::fseek(out, static_cast<long>(prefix.size()), SEEK_SET) != 0)
        throw std::runtime_error(std::string("cannot seek in ") + output);
    write_all(out, &pointer, 8, output);
    // Buffered bytes may reach the disk only on closing, so a failure here means the output is
    // incomplete.
    if (std::fclose(out) != 0)
        throw std::runtime_error(std::string("cannot write ") + output);
}

} // namespace

int main(int argc, char** argv) {
    const unsigned long chunk_points = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 50000;
    // strtoul gives 0 for text that is not a number, which leads to the usage message. The upper
    // limit keeps the count within the 32 bits it is cast to below.
    if (argc < 3 || argc > 4 || chunk_points == 0 || chunk_points >= 0xFFFFFFFFul) {
        std::fprintf(stderr, "usage: encode_laz INPUT.las OUTPUT.laz [CHUNK_POINTS]\n");
        return 2;
    }
    try {
        encode(argv[1], argv[2], static_cast<std::uint32_t>(chunk_points));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "encode_laz: %s\n", e.what());
        return 1;
    }
    return 0;
}
