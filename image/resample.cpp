#include "image/resample.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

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
// the crop; samples past the crop but inside the source are averaged in,
// samples outside the source are skipped. All positions are 64-bit so that
// crops of 32768 pixels and more, and offsets past 32767, do not wrap.

namespace tavrel {

namespace {

constexpr std::int64_t kFixedOne = 65536;  // 16.16 fixed point

// The half-open range [first, first + length) cut to [0, limit).
struct SampleRange {
  std::int64_t begin;
  std::int64_t end;
};

SampleRange ClipRange(std::int64_t first, std::int64_t length, std::int64_t limit) {
  const std::int64_t begin = std::max<std::int64_t>(first, 0);
  const std::int64_t end = std::min<std::int64_t>(first + length, limit);
  return {begin, std::max(begin, end)};
}

}  // namespace

// The box filter of one crop into one destination, a row at a time. Rows
// can be made in any order: each depends on its own source rows only.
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
  CBoxFilter(const CPixelImage& source, const CropRect& crop, CPixelImage& dest)
      : m_source(source), m_crop(crop), m_dest(dest) {
    m_stepX = std::int64_t{crop.width} * kFixedOne / dest.width;
    m_stepY = std::int64_t{crop.height} * kFixedOne / dest.height;
    m_boxW = (m_stepX >> 16) + 1;
    m_boxH = (m_stepY >> 16) + 1;
    // A source without pixels has no samples at all.
    m_sourceW = source.Pixels() ? source.width : 0;
    m_sourceH = source.Pixels() ? source.height : 0;
    // The source columns that any box of a row touches (a negative crop
    // width walks leftwards, but then every box is empty).
    const std::int64_t firstStart = crop.x;
    const std::int64_t lastStart = (std::int64_t{crop.x} * kFixedOne + (dest.width - 1) * m_stepX) >> 16;
    const std::int64_t spanStart = std::min(firstStart, lastStart);
    m_span = ClipRange(spanStart, std::max(firstStart, lastStart) + m_boxW - spanStart, m_sourceW);
    if (m_span.end > m_span.begin)
      m_scratch.Allocate(3 * sizeof(std::uint32_t) * static_cast<std::size_t>(m_span.end - m_span.begin));
  }

  // The source rows that destination row i averages, cut to the source.
  SampleRange SourceRows(std::int32_t i) const {
    return ClipRange((std::int64_t{m_crop.y} * kFixedOne + i * m_stepY) >> 16, m_boxH, m_sourceH);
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
  SampleRange Columns(std::int32_t j) const {
    return ClipRange((std::int64_t{m_crop.x} * kFixedOne + j * m_stepX) >> 16, m_boxW, m_sourceW);
  }

  // The truncated mean of each channel, or black for a box without samples
  // (only a crop wholly outside the source leaves one).
  static void WriteMean(std::uint8_t* out, const std::uint64_t (&sum)[3], const SampleRange& rows,
                        const SampleRange& cols) {
    const auto count = static_cast<std::uint64_t>(rows.end - rows.begin) * static_cast<std::uint64_t>(cols.end - cols.begin);
    for (int c = 0; c < 3; ++c) out[c] = count ? static_cast<std::uint8_t>(sum[c] / count) : 0;
  }

  void MakeRowBySamples(std::int32_t i) {
    const SampleRange rows = SourceRows(i);
    std::uint8_t* out = m_dest.Row(i);
    for (std::int32_t j = 0; j < m_dest.width; ++j, out += 3) {
      const SampleRange cols = Columns(j);
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::int64_t y = rows.begin; y < rows.end; ++y) {
        const std::uint8_t* sample = m_source.Row(static_cast<std::int32_t>(y)) + 3 * static_cast<std::size_t>(cols.begin);
        for (std::int64_t x = cols.begin; x < cols.end; ++x, sample += 3) {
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
    const SampleRange rows = SourceRows(i);
    std::uint8_t* out = m_dest.Row(i);
    if (rows.begin == rows.end) {
      FillBytes(out, 0, 3 * static_cast<std::size_t>(m_dest.width));
      return;
    }
    const std::size_t spanBytes = 3 * static_cast<std::size_t>(m_span.end - m_span.begin);
    const std::size_t first = 3 * static_cast<std::size_t>(m_span.begin);
    const std::uint8_t* bottom = m_source.Row(static_cast<std::int32_t>(rows.begin)) + first;
    for (std::size_t k = 0; k < spanBytes; ++k) columnSums[k] = bottom[k];
    for (std::int64_t y = rows.begin + 1; y < rows.end; ++y) {
      const std::uint8_t* row = m_source.Row(static_cast<std::int32_t>(y)) + first;
      for (std::size_t k = 0; k < spanBytes; ++k) columnSums[k] = static_cast<Sum>(columnSums[k] + row[k]);
    }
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

  const CPixelImage& m_source;
  const CropRect m_crop;
  CPixelImage& m_dest;
  std::int64_t m_stepX, m_stepY;  // 16.16
  std::int64_t m_boxW, m_boxH;    // samples per box side, before clipping
  std::int64_t m_sourceW, m_sourceH;
  SampleRange m_span;
  CMemoryBlock m_scratch;  // the column sums, 3 per column of the span, 16 or 32 bits each
};

void Resample(const CPixelImage& source, const CropRect& crop, CPixelImage& dest) {
  if (!dest.Pixels() || dest.width < 1 || dest.height < 1) return;
  CBoxFilter filter(source, crop, dest);
  for (std::int32_t i = 0; i < dest.height; ++i) filter.MakeRow(i);
}

CPreviewMaker::CPreviewMaker(const CPixelImage& picture, CPixelImage& preview) : m_picture(picture), m_preview(preview) {}

CPreviewMaker::~CPreviewMaker() = default;

bool CPreviewMaker::Start() {
  if (m_filter) return true;
  if (!m_picture.Pixels() || !m_preview.Pixels() || m_preview.width < 1 || m_preview.height < 1) return false;
  m_filter = std::make_unique<CBoxFilter>(m_picture, PreviewCrop(m_picture.width, m_picture.height), m_preview);
  m_nextFromBottom = 0;
  m_nextFromTop = m_preview.height - 1;
  return true;
}

void CPreviewMaker::RowsDrawn(std::int32_t first, std::int32_t end) {
  if (first >= end || !Start()) return;
  if (m_drawnBegin == m_drawnEnd) {
    m_drawnBegin = first;
    m_drawnEnd = end;
  } else if (first <= m_drawnEnd && end >= m_drawnBegin) {
    m_drawnBegin = std::min(m_drawnBegin, first);
    m_drawnEnd = std::max(m_drawnEnd, end);
  } else {
    return;  // not joined to the band: Finish takes care of it
  }
  // Preview rows read source rows in the same order as they stand, so the
  // rows that are ready lie at the two ends of those not made yet.
  const auto ready = [&](std::int32_t i) {
    const SampleRange rows = m_filter->SourceRows(i);
    return rows.begin == rows.end || (rows.begin >= m_drawnBegin && rows.end <= m_drawnEnd);
  };
  while (m_nextFromTop >= m_nextFromBottom && ready(m_nextFromTop)) m_filter->MakeRow(m_nextFromTop--);
  while (m_nextFromBottom <= m_nextFromTop && ready(m_nextFromBottom)) m_filter->MakeRow(m_nextFromBottom++);
}

void CPreviewMaker::Finish() {
  if (!Start()) return;
  while (m_nextFromBottom <= m_nextFromTop) m_filter->MakeRow(m_nextFromBottom++);
}

CropRect PreviewCrop(std::int32_t width, std::int32_t height) {
  const std::int64_t w = width;
  const std::int64_t h = height;
  // Wider than 8:7 keeps the full height and cuts the sides; otherwise the
  // full width is kept and top and bottom are cut. Either way the crop stays
  // inside the picture. An odd margin leaves the extra column on the right
  // and the extra row at the top (rows count from the bottom).
  if (w * kPreviewHeight > h * kPreviewWidth) {
    const auto cropW = static_cast<std::int32_t>(h * kPreviewWidth / kPreviewHeight);
    return {(width - cropW) / 2, 0, cropW, height};
  }
  const auto cropH = static_cast<std::int32_t>(w * kPreviewHeight / kPreviewWidth);
  return {0, (height - cropH) / 2, width, cropH};
}

CropRect ThumbnailCrop(std::int32_t width, std::int32_t height) {
  const std::int32_t side = std::min(width, height);
  return {(width - side) / 2, (height - side) / 2, side, side};
}

void MakePreview(const CPixelImage& picture, CPixelImage& preview) {
  Resample(picture, PreviewCrop(picture.width, picture.height), preview);
}

void MakeThumbnail(const CPixelImage& preview, CPixelImage& thumbnail) {
  Resample(preview, ThumbnailCrop(preview.width, preview.height), thumbnail);
}

}  // namespace tavrel
