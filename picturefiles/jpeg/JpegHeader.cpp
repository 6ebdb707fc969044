#include "picturefiles/jpeg/JpegHeader.h"

#include <algorithm>
#include <cstring>

#include "core/Error.h"
#include "picturefiles/jpeg/JpegLibrary.h"

namespace tessarin::jpeg {

namespace {

// The Huffman tables of a libjpeg object, numbers 0 to count - 1, as the scan code takes them;
// a number without a table stays absent.
void copyHuffmanTables(JHUFF_TBL* const* dc, JHUFF_TBL* const* ac, int count,
                       std::array<HuffmanTable, 4>& dcTables,
                       std::array<HuffmanTable, 4>& acTables) {
    for (int n = 0; n < count; ++n) {
        const JHUFF_TBL* tables[2] = {dc[n], ac[n]};
        HuffmanTable* ours[2] = {&dcTables[size_t(n)], &acTables[size_t(n)]};
        for (int k = 0; k < 2; ++k) {
            if (!tables[k])
                continue;
            ours[k]->present = true;
            std::memcpy(ours[k]->bits.data(), tables[k]->bits, 17);
            std::memcpy(ours[k]->values.data(), tables[k]->huffval, 256);
        }
    }
}

// What the headers cinfo has read say, the data beginning where the library's source
// stands in the file of fileSize bytes.
void takeHeader(const jpeg_decompress_struct& cinfo, size_t fileSize, JpegHeader& header) {
    header.width = cinfo.image_width;
    header.height = cinfo.image_height;
    header.components = cinfo.num_components;
    header.space = cinfo.jpeg_color_space;
    header.sequentialHuffman = !cinfo.progressive_mode && !cinfo.arith_code;
    header.eightBit = cinfo.data_precision == 8;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& c = cinfo.comp_info[i];
        header.maxH = std::max(header.maxH, c.h_samp_factor);
        header.maxV = std::max(header.maxV, c.v_samp_factor);
        const JQUANT_TBL* q = c.quant_tbl_no >= 0 && c.quant_tbl_no < NUM_QUANT_TBLS
                                  ? cinfo.quant_tbl_ptrs[c.quant_tbl_no]
                                  : nullptr;
        header.quantUsable =
            header.quantUsable && q &&
            std::find(q->quantval, q->quantval + DCTSIZE2, 0) == q->quantval + DCTSIZE2;
    }
    // What the copying of the entropy-coded data needs: a single scan over all components
    // in frame order. A sequential scan whose header names other spectral values or
    // successive approximation than the whole block is read with a warning by the library.
    bool taken = cinfo.comps_in_scan == cinfo.num_components && cinfo.num_components <= 4 &&
                 !cinfo.progressive_mode && !cinfo.arith_code && cinfo.data_precision == 8 &&
                 cinfo.Ss == 0 && cinfo.Se == DCTSIZE2 - 1 && cinfo.Ah == 0 && cinfo.Al == 0;
    ScanLayout& layout = header.layout;
    layout = ScanLayout();
    layout.width = cinfo.image_width;
    layout.height = cinfo.image_height;
    layout.restartInterval = cinfo.restart_interval;
    for (int i = 0; taken && i < cinfo.comps_in_scan; ++i) {
        const jpeg_component_info* c = cinfo.cur_comp_info[i];
        taken = c == &cinfo.comp_info[i] && c->quant_tbl_no >= 0 && c->quant_tbl_no < 4 &&
                c->dc_tbl_no >= 0 && c->dc_tbl_no < 4 && c->ac_tbl_no >= 0 && c->ac_tbl_no < 4;
        if (!taken)
            break;
        layout.components.push_back({c->component_id, c->h_samp_factor, c->v_samp_factor,
                                     c->quant_tbl_no, c->dc_tbl_no, c->ac_tbl_no});
    }
    copyHuffmanTables(cinfo.dc_huff_tbl_ptrs, cinfo.ac_huff_tbl_ptrs, 4, layout.dcTables,
                      layout.acTables);
    for (int n = 0; taken && n < 4; ++n) {
        if (const JQUANT_TBL* q = cinfo.quant_tbl_ptrs[n]) {
            QuantTable& quant = layout.quantTables[size_t(n)];
            quant.present = true;
            for (int k = 0; k < 64; ++k)
                quant.values[size_t(k)] = q->quantval[k];
        }
    }
    // The JFIF version and density go over as the library's own transcoding takes them.
    if (cinfo.saw_JFIF_marker && (cinfo.JFIF_major_version == 1 || cinfo.JFIF_major_version == 2)) {
        layout.jfifMajor = cinfo.JFIF_major_version;
        layout.jfifMinor = cinfo.JFIF_minor_version;
    }
    if (cinfo.saw_JFIF_marker) {
        layout.densityUnit = cinfo.density_unit;
        layout.xDensity = cinfo.X_density;
        layout.yDensity = cinfo.Y_density;
    }
    layout.dataStart = fileSize - cinfo.src->bytes_in_buffer;
    header.layoutTaken = taken;
}

} // namespace

bool readJpegHeader(const QByteArray& bytes, JpegHeader& header) {
    LibraryCall call(WarningPolicy::FailOnAny);
    Decompressor cinfo(call);
    try {
        call.run([&] {
            cinfo.create();
            cinfo.readFrom(bytes);
            jpeg_read_header(&cinfo, TRUE);
        });
    } catch (const Error&) {
        return false;
    }
    takeHeader(cinfo, size_t(bytes.size()), header);
    return true;
}

bool standardHuffmanTables(std::array<HuffmanTable, 4>& dc, std::array<HuffmanTable, 4>& ac) {
    LibraryCall call(WarningPolicy::FailOnAny);
    Compressor cinfo(call);
    try {
        call.run([&] {
            cinfo.create();
            cinfo.in_color_space = JCS_YCbCr;
            cinfo.input_components = 3;
            jpeg_set_defaults(&cinfo);
        });
    } catch (const Error&) {
        return false;
    }
    copyHuffmanTables(cinfo.dc_huff_tbl_ptrs, cinfo.ac_huff_tbl_ptrs, 2, dc, ac);
    return true;
}

} // namespace tessarin::jpeg
