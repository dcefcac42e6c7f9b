// Kept for tests that include the workbook test equipment by its old name.
#pragma once

#include "WorkbookTestSupport.h"
