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

// The sums behind a CBoxSumSink, in the geometry drawn at the top of this file.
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
      for (int k = 0; k < 3; ++k) out[k] = count ? static_cast<std::uint8_t>((sum[k] + kCanvasWhite * white) / count) : 0;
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

Result<PreviewCut> StreamPreview(std::int32_t width, std::int32_t height, const CropChoice& choice,
                                 const std::function<Status(CPictureSink&)>& draw, CPixelImage& preview) {
  Result<PreviewCut> cut = PlanPreviewCut(choice, width, height);
  if (!cut) return cut;
  if (!preview.IsCreated()) return Status::Failure("the preview is not created");
  if (choice.placement == CropPlacement::kAttention) {
    const PixelSize size = AttentionCopySize(width, height);
    CPixelImage reduced;
    if (!reduced.Create(size.width, size.height)) return Status::OutOfMemory();
    const PreviewCut whole{{0, 0, width, height}, {0, 0, width, height}};
    if (Status copied = DrawSummed(width, height, whole, draw, reduced); !copied) return copied;
    cut = PlaceAttentionCut(reduced, *cut, width, height);
  }
  if (Status made = DrawSummed(width, height, *cut, draw, preview); !made) return made;
  return cut;
}

Status MakeThumbnail(const CPixelImage& preview, CPixelImage& thumbnail) {
  const PreviewCut cut{ThumbnailCrop(preview.width, preview.height), {0, 0, preview.width, preview.height}};
  CBoxSumSink sink(preview.width, preview.height, cut, thumbnail);
  PutImage(preview, sink);
  return sink.Finish();
}

}  // namespace tavrel
