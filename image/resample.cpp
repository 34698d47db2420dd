#include "image/resample.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "image/attention.h"
#include "image/memory.h"

// One destination pixel of the box filter, in 16.16 fixed point:
//
//   stepX = crop width * 65536 / dest width      (truncated)
//   boxW  = (stepX >> 16) + 1                    columns per box
//   posX  = crop x * 65536 + column * stepX      box starts at posX >> 16
//
//        posX >> 16      + boxW - 1
//            |<---- box ---->|
//   row posY >> 16 ... + boxH - 1
//
// Boxes may overlap their neighbours by one column or row and may reach past
// the crop; samples past the crop but inside the area (usually the source
// itself) are averaged in, samples outside it are skipped. All positions are 64-bit so that
// crops of 32768 pixels and more, and offsets past 32767, do not wrap.

namespace tavrel {

namespace {

constexpr std::int64_t kFixedOne = 65536;  // 16.16 fixed point

// The half-open range [begin, end) of sample positions.
struct SampleRange {
  std::int64_t begin;
  std::int64_t end;
};

// The half-open range [first, first + length) cut to `limit`.
SampleRange ClipRange(std::int64_t first, std::int64_t length, const SampleRange& limit) {
  const std::int64_t begin = std::max(first, limit.begin);
  const std::int64_t end = std::min(first + length, limit.end);
  return {begin, std::max(begin, end)};
}

// What samples inside the area but outside the source stand for.
constexpr std::uint8_t kWhite = 255;

}  // namespace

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
            for (std::uint64_t& channel : sum) channel += kWhite;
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
    const auto allWhite = static_cast<Sum>(kWhite * (rows.end - rows.begin));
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
    const auto white = static_cast<Sum>(kWhite * whiteRows);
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

bool IsDrawable(const CPixelImage& dest) { return dest.Pixels() && dest.width >= 1 && dest.height >= 1; }

}  // namespace

void Resample(const CPixelImage& source, const CropRect& crop, CPixelImage& dest) {
  ResampleCut(source, WholeSourceCut(source, crop), dest);
}

void ResampleCut(const CPixelImage& source, const PreviewCut& cut, CPixelImage& dest) {
  if (!IsDrawable(dest)) return;
  CBoxFilter filter(source, cut, dest);
  for (std::int32_t i = 0; i < dest.height; ++i) filter.MakeRow(i);
}

// A box filter whose destination rows are made as the source rows they
// average are drawn.
class CPreviewMaker::CStreamedFilter {
 public:
  CStreamedFilter(const CPixelImage& source, const PreviewCut& cut, CPixelImage& dest)
      : m_filter(source, cut, dest), m_nextFromTop(dest.height - 1) {}

  void RowsDrawn(std::int32_t first, std::int32_t end) {
    if (m_drawnBegin == m_drawnEnd) {
      m_drawnBegin = first;
      m_drawnEnd = end;
    } else if (first <= m_drawnEnd && end >= m_drawnBegin) {
      m_drawnBegin = std::min(m_drawnBegin, first);
      m_drawnEnd = std::max(m_drawnEnd, end);
    } else {
      return;  // not joined to the band: Finish takes care of it
    }
    // Destination rows read source rows in the same order as they stand,
    // so the rows that are ready lie at the two ends of those not made yet.
    const auto ready = [&](std::int32_t i) {
      const SampleRange rows = m_filter.SourceRows(i);
      return rows.begin == rows.end || (rows.begin >= m_drawnBegin && rows.end <= m_drawnEnd);
    };
    while (m_nextFromTop >= m_nextFromBottom && ready(m_nextFromTop)) m_filter.MakeRow(m_nextFromTop--);
    while (m_nextFromBottom <= m_nextFromTop && ready(m_nextFromBottom)) m_filter.MakeRow(m_nextFromBottom++);
  }

  void Finish() {
    while (m_nextFromBottom <= m_nextFromTop) m_filter.MakeRow(m_nextFromBottom++);
  }

 private:
  CBoxFilter m_filter;
  std::int32_t m_drawnBegin = 0, m_drawnEnd = 0;  // the band of finished source rows
  std::int32_t m_nextFromBottom = 0, m_nextFromTop;  // destination rows not made yet lie between
};

// The sums behind a CBoxSumSink, in the geometry of CBoxFilter.
class CBoxSumSink::CSums {
 public:
  CSums(std::int32_t width, std::int32_t height, const PreviewCut& cut, CPixelImage& dest)
      : m_dest(dest) {
    const CropRect& crop = cut.crop;
    const std::int64_t stepX = std::int64_t{crop.width} * kFixedOne / dest.width;
    const std::int64_t stepY = std::int64_t{crop.height} * kFixedOne / dest.height;
    m_boxH = (stepY >> 16) + 1;
    const std::int64_t boxW = (stepX >> 16) + 1;
    const SampleRange areaColumns{cut.area.x, std::int64_t{cut.area.x} + std::max(cut.area.width, 0)};
    const SampleRange areaRows{cut.area.y, std::int64_t{cut.area.y} + std::max(cut.area.height, 0)};
    m_areaRows = ClipRange(areaRows.begin, areaRows.end - areaRows.begin, {0, height});
    m_columns.resize(static_cast<std::size_t>(dest.width));
    m_span = {width, 0};
    for (std::int32_t j = 0; j < dest.width; ++j) {
      Columns& c = m_columns[static_cast<std::size_t>(j)];
      c.all = ClipRange((std::int64_t{crop.x} * kFixedOne + j * stepX) >> 16, boxW, areaColumns);
      c.source = ClipRange(c.all.begin, c.all.end - c.all.begin, {0, width});
      if (c.source.begin < c.source.end) {
        m_span.begin = std::min(m_span.begin, c.source.begin);
        m_span.end = std::max(m_span.end, c.source.end);
      }
      m_columnsInOrder = m_columnsInOrder && (j == 0 || (c.source.begin >= m_columns[j - 1].source.begin &&
                                                         c.source.end >= m_columns[j - 1].source.end));
    }
    if (m_span.end < m_span.begin) m_span = {0, 0};
    m_rows = std::make_unique<Row[]>(static_cast<std::size_t>(dest.height));
    m_rowStarts.resize(static_cast<std::size_t>(dest.height));
    for (std::int32_t i = 0; i < dest.height; ++i) {
      Row& r = m_rows[static_cast<std::size_t>(i)];
      m_rowStarts[static_cast<std::size_t>(i)] = (std::int64_t{crop.y} * kFixedOne + i * stepY) >> 16;
      r.all = ClipRange(m_rowStarts[static_cast<std::size_t>(i)], m_boxH, areaRows);
      r.source = ClipRange(r.all.begin, r.all.end - r.all.begin, {0, height});
      r.pixelsLeft = (r.source.end - r.source.begin) * (m_span.end - m_span.begin);
    }
    m_rowsInOrder = std::is_sorted(m_rowStarts.begin(), m_rowStarts.end());
    m_wideSums = m_boxH * 255 > 0xFFFF;
  }

  void Put(std::int32_t y, std::int32_t x, std::int32_t count, std::int32_t step, const std::uint8_t* bgr) {
    if (y < m_areaRows.begin || y >= m_areaRows.end) return;
    // Only the columns of the span are summed.
    if (x < m_span.begin) {
      const std::int64_t skipped = (m_span.begin - x + step - 1) / step;
      if (skipped >= count) return;
      x += static_cast<std::int32_t>(skipped * step);
      count -= static_cast<std::int32_t>(skipped);
      bgr += 3 * skipped * step;
    }
    if (x >= m_span.end) return;
    count = static_cast<std::int32_t>(std::min<std::int64_t>(count, (m_span.end - 1 - x) / step + 1));
    const auto [first, end] = RowsHolding(y);
    for (std::int32_t i = first; i < end; ++i) {
      Row& r = m_rows[static_cast<std::size_t>(i)];
      if (r.written || y < r.source.begin || y >= r.source.end) continue;
      if (r.columnSums.Data() || OpenColumnSums(r))
        AddToColumnSums(r, x, count, step, bgr);
      else
        AddToBoxSums(i, x, count, step, bgr);
      r.pixelsLeft -= count;
      if (r.pixelsLeft <= 0) WriteRow(i);
    }
  }

  Status Finish() {
    for (std::int32_t i = 0; i < m_dest.height; ++i)
      if (!m_rows[static_cast<std::size_t>(i)].written) WriteRow(i);
    return m_failed ? Status::OutOfMemory() : Status::Ok();
  }

 private:
  struct Columns {
    SampleRange all;     // the box's columns inside the area
    SampleRange source;  // ... and inside the picture
  };
  struct Row {
    SampleRange all;     // the box rows inside the area
    SampleRange source;  // ... and inside the picture
    std::int64_t pixelsLeft = 0;  // of the picture, in the span's columns, not put yet
    bool written = false;
    bool summedByBox = false;  // some pixels went to m_boxSums
    CMemoryBlock columnSums;   // 3 per column of the span, while gathering
  };

  // The destination rows whose boxes may hold picture row y.
  std::pair<std::int32_t, std::int32_t> RowsHolding(std::int32_t y) const {
    if (!m_rowsInOrder) return {0, m_dest.height};
    const auto first = std::partition_point(m_rowStarts.begin(), m_rowStarts.end(),
                                            [&](std::int64_t start) { return start + m_boxH <= y; });
    const auto end = std::partition_point(first, m_rowStarts.end(), [&](std::int64_t start) { return start <= y; });
    return {static_cast<std::int32_t>(first - m_rowStarts.begin()), static_cast<std::int32_t>(end - m_rowStarts.begin())};
  }

  std::size_t ColumnSumBytes() const {
    return 3 * static_cast<std::size_t>(m_span.end - m_span.begin) * (m_wideSums ? 4 : 2);
  }

  bool OpenColumnSums(Row& r) {
    const std::size_t bytes = ColumnSumBytes();
    if (m_columnSumBytes + bytes > kMaxColumnSumBytes || !r.columnSums.Allocate(bytes)) return false;
    FillBytes(r.columnSums.Data(), 0, bytes);
    m_columnSumBytes += bytes;
    return true;
  }

  void CloseColumnSums(Row& r) {
    if (!r.columnSums.Data()) return;
    m_columnSumBytes -= r.columnSums.Size();
    r.columnSums.Free();
  }

  void AddToColumnSums(Row& r, std::int32_t x, std::int32_t count, std::int32_t step, const std::uint8_t* bgr) {
    const std::size_t offset = 3 * static_cast<std::size_t>(x - m_span.begin);
    if (m_wideSums)
      AddSamples(reinterpret_cast<std::uint32_t*>(r.columnSums.Data()) + offset, count, step, bgr);
    else
      AddSamples(reinterpret_cast<std::uint16_t*>(r.columnSums.Data()) + offset, count, step, bgr);
  }

  template <typename Sum>
  static void AddSamples(Sum* sums, std::int32_t count, std::int32_t step, const std::uint8_t* bgr) {
    if (step == 1) {
      const std::size_t bytes = 3 * static_cast<std::size_t>(count);
      for (std::size_t k = 0; k < bytes; ++k) sums[k] = static_cast<Sum>(sums[k] + bgr[k]);
      return;
    }
    const std::size_t stride = 3 * static_cast<std::size_t>(step);
    for (std::int32_t k = 0; k < count; ++k, sums += stride, bgr += stride)
      for (int c = 0; c < 3; ++c) sums[c] = static_cast<Sum>(sums[c] + bgr[c]);
  }

  // Without memory for a row's column sums, each pixel goes straight into
  // the sums of the boxes that hold it.
  void AddToBoxSums(std::int32_t i, std::int32_t x, std::int32_t count, std::int32_t step, const std::uint8_t* bgr) {
    if (!m_boxSums.Data()) {
      const std::size_t bytes = 3 * sizeof(std::uint64_t) * static_cast<std::size_t>(m_dest.width) * m_dest.height;
      if (!m_boxSums.Allocate(bytes)) {
        m_failed = true;
        return;
      }
      FillBytes(m_boxSums.Data(), 0, bytes);
    }
    m_rows[static_cast<std::size_t>(i)].summedByBox = true;
    std::uint64_t* sums = BoxSums(i);
    std::size_t j = 0;
    for (std::int32_t k = 0; k < count; ++k, bgr += 3 * static_cast<std::size_t>(step)) {
      const std::int64_t column = std::int64_t{x} + std::int64_t{k} * step;
      if (!m_columnsInOrder) j = 0;
      while (j < m_columns.size() && m_columns[j].source.end <= column) ++j;
      for (std::size_t b = j; b < m_columns.size() && (!m_columnsInOrder || m_columns[b].source.begin <= column); ++b) {
        if (column < m_columns[b].source.begin || column >= m_columns[b].source.end) continue;
        for (int c = 0; c < 3; ++c) sums[3 * b + c] += bgr[c];
      }
    }
  }

  std::uint64_t* BoxSums(std::int32_t i) {
    return reinterpret_cast<std::uint64_t*>(m_boxSums.Data()) + 3 * static_cast<std::size_t>(m_dest.width) * i;
  }

  template <typename Sum>
  void SumColumns(const Row& r, const Columns& c, std::uint64_t (&sum)[3]) const {
    const Sum* column = reinterpret_cast<const Sum*>(r.columnSums.Data()) + 3 * static_cast<std::size_t>(c.source.begin - m_span.begin);
    for (std::int64_t x = c.source.begin; x < c.source.end; ++x, column += 3)
      for (int k = 0; k < 3; ++k) sum[k] += column[k];
  }

  // The truncated mean of each box of destination row i; black for a box
  // without samples, as CBoxFilter makes it.
  void WriteRow(std::int32_t i) {
    Row& r = m_rows[static_cast<std::size_t>(i)];
    std::uint8_t* out = m_dest.Row(i);
    const std::int64_t rows = r.all.end - r.all.begin, sourceRows = r.source.end - r.source.begin;
    for (std::size_t j = 0; j < m_columns.size(); ++j, out += 3) {
      const Columns& c = m_columns[j];
      std::uint64_t sum[3] = {0, 0, 0};
      if (r.columnSums.Data() && c.source.begin < c.source.end) {
        if (m_wideSums)
          SumColumns<std::uint32_t>(r, c, sum);
        else
          SumColumns<std::uint16_t>(r, c, sum);
      }
      if (r.summedByBox)
        for (int k = 0; k < 3; ++k) sum[k] += BoxSums(i)[3 * j + k];
      const auto count = static_cast<std::uint64_t>(rows * (c.all.end - c.all.begin));
      const auto white = count - static_cast<std::uint64_t>(sourceRows * (c.source.end - c.source.begin));
      for (int k = 0; k < 3; ++k) out[k] = count ? static_cast<std::uint8_t>((sum[k] + kWhite * white) / count) : 0;
    }
    CloseColumnSums(r);
    r.written = true;
  }

  CPixelImage& m_dest;
  std::int64_t m_boxH;
  SampleRange m_areaRows;  // inside the picture
  SampleRange m_span;      // the picture columns any box holds
  std::vector<Columns> m_columns;
  std::unique_ptr<Row[]> m_rows;  // Row holds a block and cannot move
  std::vector<std::int64_t> m_rowStarts;
  bool m_columnsInOrder = true;
  bool m_rowsInOrder = true;
  bool m_wideSums = false;  // column sums of 32 bits: boxes of more than 257 rows
  std::size_t m_columnSumBytes = 0;
  CMemoryBlock m_boxSums;  // 3 per destination pixel, 64 bits each, once needed
  bool m_failed = false;
};

CBoxSumSink::CBoxSumSink(std::int32_t width, std::int32_t height, const PreviewCut& cut, CPixelImage& dest)
    : CPictureSink(width, height), m_sums(std::make_unique<CSums>(width, height, cut, dest)) {}

CBoxSumSink::~CBoxSumSink() = default;

void CBoxSumSink::PutPixels(std::int32_t y, std::int32_t x, std::int32_t count, std::int32_t step,
                            const std::uint8_t* bgr) {
  if (Clip(y, x, count, step, bgr)) m_sums->Put(y, x, count, step, bgr);
}

Status CBoxSumSink::Finish() { return m_sums->Finish(); }

CPreviewMaker::CPreviewMaker(const CPixelImage& picture, CPixelImage& preview, const CropChoice& choice)
    : m_picture(picture), m_preview(preview), m_choice(choice) {}

CPreviewMaker::~CPreviewMaker() = default;

bool CPreviewMaker::Start() {
  if (m_filter) return true;
  if (!m_planned.ok() || !m_picture.Pixels() || !IsDrawable(m_preview)) return false;
  m_planned = PlanPreviewCut(m_choice, m_picture.width, m_picture.height, m_cut);
  if (!m_planned) return false;
  if (m_choice.placement != CropPlacement::kAttention) {
    m_filter = std::make_unique<CStreamedFilter>(m_picture, m_cut, m_preview);
    return true;
  }
  const PixelSize reduced = AttentionCopySize(m_picture.width, m_picture.height);
  if (Status made = m_reduced.Create(reduced.width, reduced.height); !made) {
    m_planned = Status::OutOfMemory();
    return false;
  }
  // The reduced copy is made of the whole picture as it is drawn.
  m_filter = std::make_unique<CStreamedFilter>(m_picture, WholeSourceCut(m_picture, {0, 0, m_picture.width, m_picture.height}),
                                               m_reduced);
  return true;
}

void CPreviewMaker::RowsDrawn(std::int32_t first, std::int32_t end) {
  if (first < end && Start()) m_filter->RowsDrawn(first, end);
}

namespace {

// The centre cut `centre` of a w x h picture moved by the attention crop
// found on `reduced`; a moved crop is taken as the picture there.
PreviewCut PlaceAttentionCut(const CPixelImage& reduced, const PreviewCut& centre, std::int32_t width,
                             std::int32_t height) {
  const CropRect placed = AttentionCrop(reduced, centre, width, height);
  if (placed.x == centre.crop.x && placed.y == centre.crop.y) return centre;
  return {placed, placed};
}

// Runs `draw` into a summing sink for `cut` into `dest`.
Status DrawSummed(std::int32_t width, std::int32_t height, const PreviewCut& cut,
                  const std::function<Status(CPictureSink&)>& draw, CPixelImage& dest) {
  CBoxSumSink sink(width, height, cut, dest);
  if (Status drawn = draw(sink); !drawn) return drawn;
  return sink.Finish();
}

}  // namespace

Status CPreviewMaker::Finish() {
  if (!Start()) return m_planned;
  m_filter->Finish();
  if (m_choice.placement == CropPlacement::kAttention) {
    m_cut = PlaceAttentionCut(m_reduced, m_cut, m_picture.width, m_picture.height);
    ResampleCut(m_picture, m_cut, m_preview);
  }
  return Status::Ok();
}

Status StreamPreview(std::int32_t width, std::int32_t height, const CropChoice& choice,
                     const std::function<Status(CPictureSink&)>& draw, CPixelImage& preview, PreviewCut& cut) {
  if (Status planned = PlanPreviewCut(choice, width, height, cut); !planned) return planned;
  if (!IsDrawable(preview)) return Status::Failure("the preview is not created");
  if (choice.placement == CropPlacement::kAttention) {
    const PixelSize size = AttentionCopySize(width, height);
    CPixelImage reduced;
    if (!reduced.Create(size.width, size.height)) return Status::OutOfMemory();
    const PreviewCut whole{{0, 0, width, height}, {0, 0, width, height}};
    if (Status copied = DrawSummed(width, height, whole, draw, reduced); !copied) return copied;
    cut = PlaceAttentionCut(reduced, cut, width, height);
  }
  return DrawSummed(width, height, cut, draw, preview);
}

void MakePreview(const CPixelImage& picture, CPixelImage& preview) {
  ResampleCut(picture, CentreCut(picture.width, picture.height), preview);
}

void MakeThumbnail(const CPixelImage& preview, CPixelImage& thumbnail) {
  Resample(preview, ThumbnailCrop(preview.width, preview.height), thumbnail);
}

}  // namespace tavrel
