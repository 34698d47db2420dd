#include "tests/support/reference_resample.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "image/memory.h"
#include "image/resample.h"

// The geometry of a box is the summing sink's, drawn at the top of
// image/resample.cpp.

namespace tavrel::test {

// The box filter of one crop into one destination, a row at a time. Rows
// can be made in any order: each depends on its own source rows only.
//
// Samples are taken from the area, a rectangle of the source plane: those
// outside it are left out, those inside it but outside the source are
// white. The usual area is the source itself.
//
// Per destination row, first the column sums: for every source byte of the
// columns the row's boxes touch, the sum over the box's rows. That pass runs
// along whole source rows and vectorises; each box is then the sum of boxW
// column sums. A column sum holds at most boxH * 255: 16 bits for boxes of
// up to 257 rows (any picture up to 36000 rows high), 32 bits for any box of
// a 32-bit picture. Without memory for the column sums, every sample is read
// on its own.
class CBoxFilter {
 public:
  CBoxFilter(const CPixelImage& source, const PreviewCut& cut, CPixelImage& dest)
      : m_source(source), m_crop(cut.crop), m_dest(dest) {
    m_stepX = std::int64_t{m_crop.width} * kFixedOne / dest.width;
    m_stepY = std::int64_t{m_crop.height} * kFixedOne / dest.height;
    m_boxW = (m_stepX >> 16) + 1;
    m_boxH = (m_stepY >> 16) + 1;
    // A source without pixels has no samples at all.
    m_sourceW = source.Pixels() ? source.width : 0;
    m_sourceH = source.Pixels() ? source.height : 0;
    m_areaColumns = {cut.area.x, std::int64_t{cut.area.x} + std::max(cut.area.width, 0)};
    m_areaRows = {cut.area.y, std::int64_t{cut.area.y} + std::max(cut.area.height, 0)};
    if (!source.Pixels()) m_areaColumns = m_areaRows = {0, 0};
    // The area columns that any box of a row touches (a negative crop
    // width walks leftwards, but then every box is empty).
    const std::int64_t firstStart = m_crop.x;
    const std::int64_t lastStart = (std::int64_t{m_crop.x} * kFixedOne + (dest.width - 1) * m_stepX) >> 16;
    const std::int64_t spanStart = std::min(firstStart, lastStart);
    m_span = ClipRange(spanStart, std::max(firstStart, lastStart) + m_boxW - spanStart, m_areaColumns);
    if (m_span.end > m_span.begin)
      m_scratch.Allocate(3 * sizeof(std::uint32_t) * static_cast<std::size_t>(m_span.end - m_span.begin));
  }

  // The source rows that destination row i averages: those of its box
  // inside both the area and the source.
  SampleRange SourceRows(std::int32_t i) const {
    const SampleRange rows = BoxRows(i);
    return ClipRange(rows.begin, rows.end - rows.begin, {0, m_sourceH});
  }

  void MakeRow(std::int32_t i) {
    if (!m_scratch.Data()) {
      MakeRowBySamples(i);
    } else if (m_boxH * 255 <= 0xFFFF) {
      // Sums of up to 257 rows fit 16 bits: twice the bytes per vector add.
      MakeRowByColumnSums(i, reinterpret_cast<std::uint16_t*>(m_scratch.Data()));
    } else {
      MakeRowByColumnSums(i, reinterpret_cast<std::uint32_t*>(m_scratch.Data()));
    }
  }

 private:
  SampleRange BoxRows(std::int32_t i) const {
    return ClipRange((std::int64_t{m_crop.y} * kFixedOne + i * m_stepY) >> 16, m_boxH, m_areaRows);
  }

  SampleRange Columns(std::int32_t j) const {
    return ClipRange((std::int64_t{m_crop.x} * kFixedOne + j * m_stepX) >> 16, m_boxW, m_areaColumns);
  }

  // The truncated mean of each channel, or black for a box without samples
  // (only a crop wholly outside the area leaves one).
  static void WriteMean(std::uint8_t* out, const std::uint64_t (&sum)[3], const SampleRange& rows,
                        const SampleRange& cols) {
    const auto count = static_cast<std::uint64_t>(rows.end - rows.begin) * static_cast<std::uint64_t>(cols.end - cols.begin);
    for (int c = 0; c < 3; ++c) out[c] = count ? static_cast<std::uint8_t>(sum[c] / count) : 0;
  }

  bool InSource(std::int64_t x, std::int64_t y) const { return x >= 0 && y >= 0 && x < m_sourceW && y < m_sourceH; }

  void MakeRowBySamples(std::int32_t i) {
    const SampleRange rows = BoxRows(i);
    std::uint8_t* out = m_dest.Row(i);
    for (std::int32_t j = 0; j < m_dest.width; ++j, out += 3) {
      const SampleRange cols = Columns(j);
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::int64_t y = rows.begin; y < rows.end; ++y) {
        for (std::int64_t x = cols.begin; x < cols.end; ++x) {
          if (!InSource(x, y)) {
            for (std::uint64_t& channel : sum) channel += kCanvasWhite;
            continue;
          }
          const std::uint8_t* sample = m_source.Row(static_cast<std::int32_t>(y)) + 3 * static_cast<std::size_t>(x);
          sum[0] += sample[0];
          sum[1] += sample[1];
          sum[2] += sample[2];
        }
      }
      WriteMean(out, sum, rows, cols);
    }
  }

  template <typename Sum>
  void MakeRowByColumnSums(std::int32_t i, Sum* columnSums) {
    const SampleRange rows = BoxRows(i);
    std::uint8_t* out = m_dest.Row(i);
    if (rows.begin == rows.end) {
      FillBytes(out, 0, 3 * static_cast<std::size_t>(m_dest.width));
      return;
    }
    SumColumns(rows, columnSums);
    for (std::int32_t j = 0; j < m_dest.width; ++j, out += 3) {
      const SampleRange cols = Columns(j);
      std::uint64_t sum[3] = {0, 0, 0};
      const Sum* column = columnSums + 3 * static_cast<std::size_t>(cols.begin - m_span.begin);
      for (std::int64_t x = cols.begin; x < cols.end; ++x, column += 3) {
        sum[0] += column[0];
        sum[1] += column[1];
        sum[2] += column[2];
      }
      WriteMean(out, sum, rows, cols);
    }
  }

  // Each byte's sum over `rows` for the columns of the span: the source's
  // samples, and white for the rows and columns of the area beyond it.
  template <typename Sum>
  void SumColumns(const SampleRange& rows, Sum* columnSums) const {
    const SampleRange sourceRows = ClipRange(rows.begin, rows.end - rows.begin, {0, m_sourceH});
    const SampleRange sourceCols = ClipRange(m_span.begin, m_span.end - m_span.begin, {0, m_sourceW});
    const auto whiteRows = static_cast<Sum>((rows.end - rows.begin) - (sourceRows.end - sourceRows.begin));
    const auto allWhite = static_cast<Sum>(kCanvasWhite * (rows.end - rows.begin));
    const std::size_t spanBytes = 3 * static_cast<std::size_t>(m_span.end - m_span.begin);
    const std::size_t before = 3 * static_cast<std::size_t>(sourceCols.begin - m_span.begin);
    const std::size_t within = 3 * static_cast<std::size_t>(sourceCols.end - sourceCols.begin);
    for (std::size_t k = 0; k < before; ++k) columnSums[k] = allWhite;
    for (std::size_t k = before + within; k < spanBytes; ++k) columnSums[k] = allWhite;
    Sum* sums = columnSums + before;
    if (within == 0) return;
    if (sourceRows.begin == sourceRows.end) {
      for (std::size_t k = 0; k < within; ++k) sums[k] = allWhite;
      return;
    }
    const std::size_t first = 3 * static_cast<std::size_t>(sourceCols.begin);
    const std::uint8_t* bottom = m_source.Row(static_cast<std::int32_t>(sourceRows.begin)) + first;
    for (std::size_t k = 0; k < within; ++k) sums[k] = bottom[k];
    for (std::int64_t y = sourceRows.begin + 1; y < sourceRows.end; ++y) {
      const std::uint8_t* row = m_source.Row(static_cast<std::int32_t>(y)) + first;
      for (std::size_t k = 0; k < within; ++k) sums[k] = static_cast<Sum>(sums[k] + row[k]);
    }
    if (whiteRows == 0) return;
    const auto white = static_cast<Sum>(kCanvasWhite * whiteRows);
    for (std::size_t k = 0; k < within; ++k) sums[k] = static_cast<Sum>(sums[k] + white);
  }

  const CPixelImage& m_source;
  const CropRect m_crop;
  CPixelImage& m_dest;
  std::int64_t m_stepX, m_stepY;  // 16.16
  std::int64_t m_boxW, m_boxH;    // samples per box side, before clipping
  std::int64_t m_sourceW, m_sourceH;
  SampleRange m_areaColumns, m_areaRows;
  SampleRange m_span;
  CMemoryBlock m_scratch;  // the column sums, 3 per column of the span, 16 or 32 bits each
};

namespace {

PreviewCut WholeSourceCut(const CPixelImage& source, const CropRect& crop) {
  return {crop, {0, 0, source.width, source.height}};
}

}  // namespace

void Resample(const CPixelImage& source, const CropRect& crop, CPixelImage& dest) {
  ResampleCut(source, WholeSourceCut(source, crop), dest);
}

void ResampleCut(const CPixelImage& source, const PreviewCut& cut, CPixelImage& dest) {
  if (!dest.Pixels() || dest.width < 1 || dest.height < 1) return;
  CBoxFilter filter(source, cut, dest);
  for (std::int32_t i = 0; i < dest.height; ++i) filter.MakeRow(i);
}

void MakePreview(const CPixelImage& picture, CPixelImage& preview) {
  ResampleCut(picture, CentreCut(picture.width, picture.height), preview);
}

}  // namespace tavrel::test
