#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <QByteArray>

#include "picturefiles/jpeg/HuffmanTables.h"
#include "picturefiles/jpeg/ScanIndex.h"
#include "picturefiles/jpeg/ScanLayout.h"

// Streams written from a read ScanIndex, from SOI to EOI: a JFIF segment, the quantisation
// and Huffman tables, frame, restart interval and scan headers as libjpeg's transcoder
// writes them, then the entropy-coded data, in which the codes of the MCUs that stay are
// copied bit for bit and the others coded with the tables at hand.
//
// A writer gives false when a value needs a code its tables lack; out is then incomplete.
// Nothing else fails but memory (std::bad_alloc). The index is only read, so any thread
// may write from it. The band coder (writeWithOwnTables) codes every MCU anew with tables
// made for them, on threads of its own for the time of the call.
namespace tessarin::jpeg {

// Tables to code MCUs with instead of the source's, which the headers then carry: tables
// that have a code for every value (the standard ones), with which every MCU is coded, or
// the source's tables extended by appending (extendTables, keepsCodes), with which the codes
// of the MCUs that stay are copied as they stand.
struct Recoding {
    std::vector<std::pair<int, int>> tables; // per component of the scan: DC, AC number
    std::array<HuffmanTable, 4> dcTables{};
    std::array<HuffmanTable, 4> acTables{};
    bool keepsCodes = false;
};

// Whether the source's tables hold every code writeStream(index, replacement, blocks)
// needs for the MCUs it codes (the replaced ones, and the first after each run of them),
// and if not, the tables that do.
enum class Extension {
    NotNeeded, // the source's tables have every code
    Extended,  // extended holds the source's tables with the codes missing appended
    NoRoom,    // a table has no room below 16 bits for the codes it lacks
    Uncodable, // a value no encoder for 8-bit samples codes (DC difference over 11 bits,
               // AC over 10)
};
Extension extendTables(const ScanIndex& index, const std::vector<std::int32_t>& replacement,
                       const std::vector<CoefficientBlock>& blocks, Recoding& extended);

// The whole picture: every MCU with replacement[mcu] >= 0 coded from
// blocks[replacement[mcu] * blocksPerMcu()], every other MCU keeps its codes (the first
// after a replaced one is coded again: its DC differences refer to the blocks before it),
// with the source's tables or those of recoding: extended ones (keepsCodes) keep the codes
// too, with others every MCU is coded with them. False when a value needs a code the tables
// lack, or when an MCU coded, or the first copied after one, does not decode from the
// written data to the blocks it should hold (each is read back from out).
bool writeStream(const ScanIndex& index, const std::vector<std::int32_t>& replacement,
                 const std::vector<CoefficientBlock>& blocks, QByteArray& out,
                 const Recoding* recoding = nullptr);

// The headers of a stream of layout from SOI to the scan header, as the writers above write
// them (and libjpeg's transcoder: JFIF, the quantisation tables, frame, Huffman tables, restart
// interval, scan), appended to out; the entropy-coded data and the end follow.
void writeStreamHeaders(const ScanLayout& layout, QByteArray& out);

// A stream of its own, a picture of the MCUs in columns left to right and rows top to
// bottom (as many pixels as they hold of the picture), no restart markers: with the
// source's tables and codes where they serve, else every MCU coded with the tables
// recoding names. False also for a rectangle outside the picture's MCUs.
bool writeRegion(const ScanIndex& index, int left, int top, int right, int bottom,
                 const Recoding& recoding, QByteArray& out);

// The blocks of MCU mcu (as many as the scan codes per MCU, in its order) for a coder that
// codes every MCU anew; called from several threads at once.
using McuBlocks = std::function<void(std::int64_t mcu, CoefficientBlock* blocks)>;

// How many threads the band coder takes for data of about bytes bytes: one for small
// pictures, else as many as the machine has cores, four at most.
int bandThreads(std::size_t bytes);

// A stream of its own for the picture layout describes (frame, quantisation tables, restart
// interval, the table numbers of its components; its Huffman tables are not used), its MCUs
// in the places' order, every MCU coded from blocksOf with Huffman tables made for these
// blocks (optimalTable from the symbols of all MCUs, one table per DC and AC table number the
// components name). The MCUs go in bands of whole restart intervals (or of MCUs without
// restart markers), one per thread (threads, at least one): the symbols counted per band and
// added up, the tables made, each band coded into bits of its own after the DC values its
// first MCU follows on, and the bands joined bit for bit, restart markers where intervals
// end. No array of the picture's coefficients is made: blocksOf is asked for each MCU as it
// is counted, coded and read back. The stream is then read back (a ScanIndex of it) and each
// MCU compared with blocksOf. False for a value no encoder for 8-bit samples codes (a DC
// difference over 11 bits, an AC value over 10), or a stream that does not read back so.
//
// With coded, the MCUs whose codes coded->at gives are read symbol by symbol from those codes
// instead of being asked of blocksOf: their symbols go to the output as they stand, coded
// with the tables made.
struct CodedMcus {
    // The coded data (as BitReader.h reads it) and each scan component's decoders.
    const unsigned char* data = nullptr;
    std::array<const HuffmanDecoder*, 4> dc{};
    std::array<const HuffmanDecoder*, 4> ac{};
    // The bit MCU mcu's codes begin at, where they code what blocksOf gives after the DC values
    // of the MCU before it (none where an interval begins); false where they do not.
    std::function<bool(std::int64_t mcu, std::uint64_t& bit)> at;
};
bool writeWithOwnTables(const ScanLayout& layout, const std::vector<ScanIndex::BlockPlace>& places,
                        const McuBlocks& blocksOf, int threads, QByteArray& out,
                        const CodedMcus* coded = nullptr);

// The whole picture of index with writeWithOwnTables: every MCU with replacement[mcu] >= 0
// coded from blocks[replacement[mcu] * blocksPerMcu()], every other from its coefficients as
// the index decodes them (bit for bit the source's quantised values; those whose DC values
// follow on the source's are read from its codes, CodedMcus), on threads threads (0:
// bandThreads() of the data's size).
bool writeStreamWithOwnTables(const ScanIndex& index, const std::vector<std::int32_t>& replacement,
                              const std::vector<CoefficientBlock>& blocks, QByteArray& out,
                              int threads = 0);

} // namespace tessarin::jpeg
