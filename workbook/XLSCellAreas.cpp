/*
 * Keeps lists of column and row rectangles, with both bounds inclusive, and edits them as cells
 * are copied, deleted, moved or clipped. The edits rest on a few rectangle helpers that intersect,
 * cut, shift and clip to the sheet. TCellAreas splits areas freely and joins a copy to a matching
 * neighbour, while TSolidCellAreas throws where deleting or shifting would split a merged cell.
 * Copies are collected first and added after the scan, so a pass never meets its own results.
 */
#include "workbook/XLSCellAreas.h"

namespace lds {

namespace {

TXLSCellArea Rect(const TCellArea& a) { return a.AsRec(); }

bool Contains(const TXLSCellArea& outer, const TXLSCellArea& inner) {
  return inner.Col1 >= outer.Col1 && inner.Col2 <= outer.Col2 && inner.Row1 >= outer.Row1 && inner.Row2 <= outer.Row2;
}

bool ContainsPoint(const TXLSCellArea& a, int32_t col, int32_t row) {
  return col >= a.Col1 && col <= a.Col2 && row >= a.Row1 && row <= a.Row2;
}

TXLSCellArea Shifted(const TXLSCellArea& a, int32_t dc, int32_t dr) {
  return CellAreaFromCoords(a.Col1 + dc, a.Row1 + dr, a.Col2 + dc, a.Row2 + dr);
}

[[noreturn]] void MergedCellError() { throw EXLSError("Can not change part of a merged cell"); }

}  // namespace

// r is written even when the answer is false and is then an inverted rectangle, so callers must
// test the result first. Columns 0..3 and 3..5 share column 3, while 0..2 and 3..5 give Col1 3 and
// Col2 2, which is no overlap.
bool IntersectCellArea(const TXLSCellArea& a, const TXLSCellArea& b, TXLSCellArea& r) {
  r = CellAreaFromCoords(std::max(a.Col1, b.Col1), std::max(a.Row1, b.Row1), std::min(a.Col2, b.Col2),
                         std::min(a.Row2, b.Row2));
  return r.Row2 >= r.Row1 && r.Col2 >= r.Col1;
}

std::vector<TXLSCellArea> CutCellArea(const TXLSCellArea& a, const TXLSCellArea& r) {
  std::vector<TXLSCellArea> p;
  if (a.Row1 < r.Row1) p.push_back(CellAreaFromCoords(a.Col1, a.Row1, a.Col2, r.Row1 - 1));
  if (r.Row2 < a.Row2) p.push_back(CellAreaFromCoords(a.Col1, r.Row2 + 1, a.Col2, a.Row2));
  int32_t top = std::max(a.Row1, r.Row1), bottom = std::min(a.Row2, r.Row2);
  if (a.Col1 < r.Col1) p.push_back(CellAreaFromCoords(a.Col1, top, r.Col1 - 1, bottom));
  if (r.Col2 < a.Col2) p.push_back(CellAreaFromCoords(r.Col2 + 1, top, a.Col2, bottom));
  return p;
}

// An area wholly off the sheet is refused before any of its bounds change.
bool ClipCellAreaToSheet(TXLSCellArea& a) {
  if (a.Col1 > XLS_MAXCOL || a.Row1 > XLS_MAXROW || a.Col2 < 0 || a.Row2 < 0) return false;
  a.Col1 = std::max(a.Col1, 0);
  a.Row1 = std::max(a.Row1, 0);
  a.Col2 = std::min(a.Col2, XLS_MAXCOL);
  a.Row2 = std::min(a.Row2, XLS_MAXROW);
  return true;
}

// ---- base list

TCellArea* TBaseCellAreas::Add() {
  items_.push_back(CreateArea());
  return items_.back().get();
}

TCellArea* TBaseCellAreas::AddArea(int32_t col1, int32_t row1, int32_t col2, int32_t row2) {
  TCellArea* a = Add();
  a->Set(col1, row1, col2, row2);
  return a;
}

TCellArea* TBaseCellAreas::InsertArea(int index, const TXLSCellArea& r) {
  auto a = CreateArea();
  a->Set(r.Col1, r.Row1, r.Col2, r.Row2);
  // The raw pointer is taken before the move empties a; the area itself stays where it is on the
  // heap, so the pointer remains good.
  TCellArea* p = a.get();
  items_.insert(items_.begin() + index, std::move(a));
  return p;
}

TCellArea* TBaseCellAreas::AddRefText(const std::string& text) {
  int32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  size_t colon = text.find(':');
  // A colon at the very start does not count as a range, so such text is tried as a single cell,
  // whose second corner then repeats the first.
  if (colon != std::string::npos && colon > 0) {
    if (!AreaStrToColRows(text, c1, r1, c2, r2)) return nullptr;
  } else {
    if (!RefStrToColRow(text, c1, r1)) return nullptr;
    c2 = c1, r2 = r1;
  }
  return AddArea(c1, r1, c2, r2);
}

std::string TBaseCellAreas::GetAsText() const {
  std::string s;
  for (const auto& a : items_) {
    if (a->GetCol1() == a->GetCol2() && a->GetRow1() == a->GetRow2())
      s += ColRowToRefStr(a->GetCol1(), a->GetRow1());
    else
      s += AreaToRefStrAbs(a->GetCol1(), a->GetRow1(), a->GetCol2(), a->GetRow2(), false, false, false, false);
    s += Separator;
  }
  // A separator follows each area, the last one too; Trim takes that one off when it is the
  // default blank.
  return Trim(s);
}

// Replaces the whole list. Repeated separators give empty parts, which are skipped, and a part
// that does not parse is dropped without an error.
void TBaseCellAreas::SetAsText(const std::string& text) {
  Clear();
  std::string rest = text, part;
  while (!rest.empty()) {
    SplitAtChar(Separator, rest, part);
    if (!part.empty()) AddRefText(part);
  }
}

TCellArea* TBaseCellAreas::GetItems(int index) const {
  if (index < 0 || index >= Count()) throw Exception(Format("List index out of bounds (%d)", index));
  return items_[size_t(index)].get();
}

void TBaseCellAreas::Delete(int index) {
  // Called only for its range check, which throws before erase could get a bad index.
  GetItems(index);
  items_.erase(items_.begin() + index);
}

int TBaseCellAreas::IndexOfArea(int32_t col1, int32_t row1, int32_t col2, int32_t row2) const {
  for (int i = 0; i < Count(); ++i) {
    const TCellArea* a = items_[size_t(i)].get();
    if (a->GetCol1() == col1 && a->GetRow1() == row1 && a->GetCol2() == col2 && a->GetRow2() == row2) return i;
  }
  return -1;
}

// Where areas overlap, the one earliest in the list wins; -1 means no area holds the cell.
int TBaseCellAreas::IndexOfCell(int32_t col, int32_t row) const {
  for (int i = 0; i < Count(); ++i)
    if (ContainsPoint(Rect(*items_[size_t(i)]), col, row)) return i;
  return -1;
}

bool TBaseCellAreas::Intersects(int32_t col1, int32_t row1, int32_t col2, int32_t row2) const {
  TXLSCellArea r = CellAreaFromCoords(col1, row1, col2, row2), x;
  for (const auto& a : items_)
    if (IntersectCellArea(Rect(*a), r, x)) return true;
  return false;
}

// An empty piece list simply removes the area. The callers walk the list downwards, so pieces
// inserted at index and above are not visited again.
void TBaseCellAreas::ReplaceByPieces(int index, const std::vector<TXLSCellArea>& pieces) {
  items_.erase(items_.begin() + index);
  for (size_t k = 0; k < pieces.size(); ++k) InsertArea(index + int(k), pieces[k]);
}

// ---- general areas

void TCellAreas::DeleteArea(const TXLSCellArea& rect) {
  for (int i = Count() - 1; i >= 0; --i) {
    TXLSCellArea a = Rect(*items_[size_t(i)]), x;
    if (!IntersectCellArea(a, rect, x)) continue;
    ReplaceByPieces(i, CutCellArea(a, rect));
  }
}

// The index moves on only past an area that is kept, since erasing brings the next one to the same
// position. The result is the last surviving area, or null when none overlaps rect.
TCellArea* TCellAreas::ClipToArea(const TXLSCellArea& rect) {
  TCellArea* last = nullptr;
  for (int i = 0; i < Count();) {
    TXLSCellArea x;
    if (!IntersectCellArea(Rect(*items_[size_t(i)]), rect, x)) {
      items_.erase(items_.begin() + i);
      continue;
    }
    items_[size_t(i)]->Set(x.Col1, x.Row1, x.Col2, x.Row2);
    last = items_[size_t(i)].get();
    ++i;
  }
  return last;
}

// An area pushed partly over the sheet's edge is trimmed, so moving it back does not restore the
// lost part; one pushed wholly off is removed.
void TCellAreas::Move(int32_t deltaCol, int32_t deltaRow) {
  for (int i = 0; i < Count();) {
    TXLSCellArea a = Shifted(Rect(*items_[size_t(i)]), deltaCol, deltaRow);
    if (!ClipCellAreaToSheet(a)) {
      items_.erase(items_.begin() + i);
      continue;
    }
    items_[size_t(i)]->Set(a.Col1, a.Row1, a.Col2, a.Row2);
    ++i;
  }
}

// True when r is already covered or when one area could grow to take it in. Growing needs the same
// columns or the same rows, and the + 1 and - 1 let areas that merely touch join: rows 1..3 and
// 4..6 of equal columns become 1..6. The first match ends the search.
bool TCellAreas::Absorb(const TXLSCellArea& r) {
  for (auto& p : items_) {
    TXLSCellArea a = Rect(*p);
    if (Contains(a, r)) return true;
    if (a.Col1 == r.Col1 && a.Col2 == r.Col2 && r.Row1 <= a.Row2 + 1 && r.Row2 >= a.Row1 - 1) {
      p->SetRow1(std::min(a.Row1, r.Row1));
      p->SetRow2(std::max(a.Row2, r.Row2));
      return true;
    }
    if (a.Row1 == r.Row1 && a.Row2 == r.Row2 && r.Col1 <= a.Col2 + 1 && r.Col2 >= a.Col1 - 1) {
      p->SetCol1(std::min(a.Col1, r.Col1));
      p->SetCol2(std::max(a.Col2, r.Col2));
      return true;
    }
  }
  return false;
}

void TCellAreas::PlaceCopy(const TXLSCellArea& target) {
  if (Absorb(target)) return;
  // Cuts the target's cells out of the areas present, so the one added next is the only area to
  // hold them.
  DeleteArea(target);
  AddAreaRec(target);
}

void TCellAreas::CopyArea(const TXLSCellArea& source, int32_t deltaCol, int32_t deltaRow) {
  std::vector<TXLSCellArea> targets;
  for (const auto& p : items_) {
    TXLSCellArea x;
    if (!IntersectCellArea(Rect(*p), source, x)) continue;
    x = Shifted(x, deltaCol, deltaRow);
    if (ClipCellAreaToSheet(x)) targets.push_back(x);
  }
  // Placed after the loop because PlaceCopy may insert or erase items, which would break the
  // iteration over items_.
  for (const auto& t : targets) PlaceCopy(t);
}

// Only the part inside rect moves; the pieces outside stay in the area's place. Moved parts wait
// in targets, so the scan cannot cut them a second time.
void TCellAreas::ShiftArea(const TXLSCellArea& rect, int32_t deltaCol, int32_t deltaRow) {
  std::vector<TXLSCellArea> targets;
  for (int i = Count() - 1; i >= 0; --i) {
    TXLSCellArea a = Rect(*items_[size_t(i)]), x;
    if (!IntersectCellArea(a, rect, x)) continue;
    ReplaceByPieces(i, CutCellArea(a, rect));
    x = Shifted(x, deltaCol, deltaRow);
    if (ClipCellAreaToSheet(x)) targets.push_back(x);
  }
  // The scan ran from the end, so walking targets backwards places the parts in their list order.
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) PlaceCopy(*it);
}

// ---- merged cells

void TSolidCellAreas::DeleteArea(const TXLSCellArea& rect) {
  for (int i = Count() - 1; i >= 0; --i) {
    TXLSCellArea a = Rect(*items_[size_t(i)]), x;
    if (!IntersectCellArea(a, rect, x)) continue;
    if (Contains(rect, a)) {
      items_.erase(items_.begin() + i);
      continue;
    }
    std::vector<TXLSCellArea> pieces = CutCellArea(a, rect);
    // An area that overlaps rect without lying inside it leaves at least one piece. One piece is a
    // plain trim, as when rows 2..3 of an area on rows 0..3 go; more would split the merged cell.
    if (pieces.size() > 1) MergedCellError();
    items_[size_t(i)]->Set(pieces[0].Col1, pieces[0].Row1, pieces[0].Col2, pieces[0].Row2);
  }
}

// Instead of cutting merged cells at the edge of rect, replaces those that overlap it with one
// area spanning rect and all of them. An area is added even when none overlapped.
TCellArea* TSolidCellAreas::ClipToArea(const TXLSCellArea& rect) {
  TXLSCellArea u = rect;
  for (int i = Count() - 1; i >= 0; --i) {
    TXLSCellArea a = Rect(*items_[size_t(i)]), x;
    if (!IntersectCellArea(a, rect, x)) continue;
    u.Col1 = std::min(u.Col1, a.Col1), u.Row1 = std::min(u.Row1, a.Row1);
    u.Col2 = std::max(u.Col2, a.Col2), u.Row2 = std::max(u.Row2, a.Row2);
    items_.erase(items_.begin() + i);
  }
  return AddAreaRec(u);
}

void TSolidCellAreas::CopyArea(const TXLSCellArea& source, int32_t deltaCol, int32_t deltaRow) {
  CopyFailed = false;
  // Without a shift each copy would land on its own original and be reported as a failure.
  if (deltaCol == 0 && deltaRow == 0) return;
  std::vector<TXLSCellArea> copies;
  for (const auto& p : items_) {
    TXLSCellArea a = Rect(*p);
    if (!Contains(source, a)) continue;
    TXLSCellArea s = Shifted(a, deltaCol, deltaRow);
    if (ValidArea(s.Col1, s.Row1, s.Col2, s.Row2)) copies.push_back(s);
  }
  // All targets are tested before the first is added, so a collision sets CopyFailed and leaves
  // the list as it was.
  for (const auto& s : copies) {
    if (Intersects(s.Col1, s.Row1, s.Col2, s.Row2)) {
      CopyFailed = true;
      return;
    }
  }
  for (const auto& s : copies) AddAreaRec(s);
}

void TSolidCellAreas::Move(int32_t, int32_t) { throw EXLSError("TSolidCellAreas.Move not implemented"); }

void TSolidCellAreas::ShiftArea(const TXLSCellArea& rect, int32_t deltaCol, int32_t deltaRow) {
  // True for a cell of the area other than its top left one. The check over all areas comes before
  // the first change, so an error here leaves the list untouched.
  auto strictlyInside = [](const TXLSCellArea& a, int32_t c, int32_t r) {
    return ContainsPoint(a, c, r) && (c > a.Col1 || r > a.Row1);
  };
  for (const auto& p : items_) {
    TXLSCellArea a = Rect(*p);
    if (strictlyInside(a, rect.Col1, rect.Row1) || strictlyInside(a, rect.Col2, rect.Row2)) MergedCellError();
  }
  for (int i = Count() - 1; i >= 0; --i) {
    TXLSCellArea a = Rect(*items_[size_t(i)]);
    if (ContainsPoint(rect, a.Col1, a.Row1)) a.Col1 += deltaCol, a.Row1 += deltaRow;
    // Each corner moves by itself, so an area with one corner in rect stretches or shrinks. The
    // second test catches an area ending on the cell where rect's top left lands: with rect
    // starting at row 5 and a row delta of -1, an area in rect's first column on rows 3..4 shrinks
    // to row 3, and one on row 4 alone turns inverted and is erased below.
    if (ContainsPoint(rect, a.Col2, a.Row2) || (a.Col2 == rect.Col1 + deltaCol && a.Row2 == rect.Row1 + deltaRow))
      a.Col2 += deltaCol, a.Row2 += deltaRow;
    if (a.Col2 < a.Col1 || a.Row2 < a.Row1) {
      items_.erase(items_.begin() + i);
      continue;
    }
    items_[size_t(i)]->Set(a.Col1, a.Row1, a.Col2, a.Row2);
  }
}

// ---- cell references

TCellRef* TCellRefs::Add(const std::string& text) {
  // Unlike AddRefText, text that does not parse still adds an entry, which stays at column 0, row
  // 0.
  auto r = std::make_unique<TCellRef>();
  r->SetAsText(text);
  items_.push_back(std::move(r));
  return items_.back().get();
}

TCellRef* TCellRefs::GetItems(int index) const {
  if (index < 0 || index >= Count()) throw Exception(Format("List index out of bounds (%d)", index));
  return items_[size_t(index)].get();
}

}  // namespace lds
