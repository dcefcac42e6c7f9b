/*
 * Maps a kind number to a newly built sheet-layer object that the caller owns, passing the factory
 * or the owner to the classes that take one.
 */
#include "workbook/XLSClassFactory.h"

#include "workbook/XlDataWorkbook.h"
#include "workbook/XlDataWorksheet.h"

namespace lds {

std::unique_ptr<TXLSFactoryObject> TXLSClassFactoryImpl::CreateObject(int kind, TIndexObject* owner) {
  switch (kind) {
    case xckNames: return std::make_unique<TXlDefinedNames>(this);
    case xckName: return std::make_unique<TXlDefinedName>();
    case xckMergedCells: return std::make_unique<TXLSMergedCells>(this);
    case xckMergedCell: return std::make_unique<TXlMergedCell>();
    case xckHyperlinks: return std::make_unique<TXLSHyperlinks>(this);
    case xckHyperlink: return std::make_unique<TXlHyperlink>();
    case xckDataValidations: return std::make_unique<TXLSDataValidations>();
    case xckConditionalFormats: return std::make_unique<TXLSConditionalFormats>(owner);
    case xckAutofilter: return std::make_unique<TXLSAutofilter>(owner);
    case xckDrawing: return std::make_unique<TXLSDrawingDoc>();
    // Numbers without a case, such as 7, 8 and 11, end here, so the caller gets an exception and
    // never a null pointer.
    default: throw Exception("Can not find class type: " + std::to_string(kind));
  }
}

}  // namespace lds
