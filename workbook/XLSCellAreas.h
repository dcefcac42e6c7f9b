// Lists of rectangular cell areas: general lists (overlaps allowed) and merged-cell lists (never split).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "workbook/XLSUtils.h"
#include "workbook/XlUtils.h"

namespace lds {

class TCellArea {
public:
  virtual ~TCellArea() = default;
  virtual const char* ClassName() const { return "TCellArea"; }
  virtual int32_t GetCol1() const = 0;
  virtual int32_t GetRow1() const = 0;
  virtual int32_t GetCol2() const = 0;
  virtual int32_t GetRow2() const = 0;
  virtual void SetCol1(int32_t v) = 0;
  virtual void SetRow1(int32_t v) = 0;
  virtual void SetCol2(int32_t v) = 0;
  virtual void SetRow2(int32_t v) = 0;
  void Set(int32_t col1, int32_t row1, int32_t col2, int32_t row2) {
    SetCol1(col1), SetRow1(row1), SetCol2(col2), SetRow2(row2);
  }
  TXLSCellArea AsRec() const { return CellAreaFromCoords(GetCol1(), GetRow1(), GetCol2(), GetRow2()); }
};

class TCellAreaImpl : public TCellArea {
public:
  const char* ClassName() const override { return "TCellAreaImpl"; }
  int32_t GetCol1() const override { return col1_; }
  int32_t GetRow1() const override { return row1_; }
  int32_t GetCol2() const override { return col2_; }
  int32_t GetRow2() const override { return row2_; }
  void SetCol1(int32_t v) override { col1_ = v; }
  void SetRow1(int32_t v) override { row1_ = v; }
  void SetCol2(int32_t v) override { col2_ = v; }
  void SetRow2(int32_t v) override { row2_ = v; }

private:
  int32_t col1_ = 0, row1_ = 0, col2_ = 0, row2_ = 0;
};

/// Owning list of areas. Rectangles are (Col1, Row1, Col2, Row2); deltas are (column, row) everywhere.
class TBaseCellAreas {
public:
  virtual ~TBaseCellAreas() = default;
  virtual const char* ClassName() const { return "TBaseCellAreas"; }

  virtual std::unique_ptr<TCellArea> CreateArea() { return std::make_unique<TCellAreaImpl>(); }
  virtual void CopyArea(const TXLSCellArea& source, int32_t deltaCol, int32_t deltaRow) = 0;
  virtual void DeleteArea(const TXLSCellArea& rect) = 0;
  virtual TCellArea* ClipToArea(const TXLSCellArea& rect) = 0;
  virtual void Move(int32_t deltaCol, int32_t deltaRow) = 0;
  virtual void ShiftArea(const TXLSCellArea& rect, int32_t deltaCol, int32_t deltaRow) = 0;

  TCellArea* Add();
  TCellArea* AddCell(int32_t col, int32_t row) { return AddArea(col, row, col, row); }
  TCellArea* AddArea(int32_t col1, int32_t row1, int32_t col2, int32_t row2);
  TCellArea* AddAreaRec(const TXLSCellArea& a) { return AddArea(a.Col1, a.Row1, a.Col2, a.Row2); }
  /// Appends the area of a reference text; text that does not parse adds nothing (nil).
  TCellArea* AddRefText(const std::string& text);
  std::string GetAsText() const;
  void SetAsText(const std::string& text);

  int Count() const { return int(items_.size()); }
  TCellArea* GetItems(int index) const;
  TCellArea* operator[](int index) const { return GetItems(index); }
  void Delete(int index);
  void Clear() { items_.clear(); }
  int IndexOfArea(int32_t col1, int32_t row1, int32_t col2, int32_t row2) const;
  int IndexOfCell(int32_t col, int32_t row) const;
  bool Intersects(int32_t col1, int32_t row1, int32_t col2, int32_t row2) const;

  char Separator = ' ';

protected:
  TCellArea* InsertArea(int index, const TXLSCellArea& a);
  /// Puts the pieces in place of the area at `index`, in their order.
  void ReplaceByPieces(int index, const std::vector<TXLSCellArea>& pieces);
  std::vector<std::unique_ptr<TCellArea>> items_;
};

/// Areas that may overlap.
class TCellAreas : public TBaseCellAreas {
public:
  const char* ClassName() const override { return "TCellAreas"; }
  void CopyArea(const TXLSCellArea& source, int32_t deltaCol, int32_t deltaRow) override;
  void DeleteArea(const TXLSCellArea& rect) override;
  TCellArea* ClipToArea(const TXLSCellArea& rect) override;
  void Move(int32_t deltaCol, int32_t deltaRow) override;
  void ShiftArea(const TXLSCellArea& rect, int32_t deltaCol, int32_t deltaRow) override;
  TCellArea* Last() const { return items_.empty() ? nullptr : items_.back().get(); }

private:
  /// Adds the rectangle unless an area holds it or can be extended by it.
  bool Absorb(const TXLSCellArea& r);
  void PlaceCopy(const TXLSCellArea& target);
};

/// Merged cells: an area is never split.
class TSolidCellAreas : public TBaseCellAreas {
public:
  const char* ClassName() const override { return "TSolidCellAreas"; }
  void CopyArea(const TXLSCellArea& source, int32_t deltaCol, int32_t deltaRow) override;
  void DeleteArea(const TXLSCellArea& rect) override;
  TCellArea* ClipToArea(const TXLSCellArea& rect) override;
  void Move(int32_t deltaCol, int32_t deltaRow) override;
  void ShiftArea(const TXLSCellArea& rect, int32_t deltaCol, int32_t deltaRow) override;
  bool CopyFailed = false;
};

class TCellRef {
public:
  virtual ~TCellRef() = default;
  virtual const char* ClassName() const { return "TCellRef"; }
  std::string GetAsText() const { return ColRowToRefStr(Col, Row); }
  /// False (and no change) when the text is not a cell reference.
  bool SetAsText(const std::string& text) { return RefStrToColRow(text, Col, Row); }
  int32_t Col = 0;
  int32_t Row = 0;
};

class TCellRefs {
public:
  virtual ~TCellRefs() = default;
  virtual const char* ClassName() const { return "TCellRefs"; }
  TCellRef* Add(const std::string& text);
  int Count() const { return int(items_.size()); }
  TCellRef* GetItems(int index) const;
  void Clear() { items_.clear(); }

private:
  std::vector<std::unique_ptr<TCellRef>> items_;
};

/// Overlap of two areas; false when they do not overlap.
bool IntersectCellArea(const TXLSCellArea& a, const TXLSCellArea& b, TXLSCellArea& result);
/// Up to four pieces of `a` outside `r`, in the order above, below, left, right.
std::vector<TXLSCellArea> CutCellArea(const TXLSCellArea& a, const TXLSCellArea& r);
/// Limits an area to the sheet; false when it lies wholly outside.
bool ClipCellAreaToSheet(TXLSCellArea& a);

}  // namespace lds
