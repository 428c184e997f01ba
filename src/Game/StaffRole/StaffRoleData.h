// The built-in rolls: credit lists cut from the credit sheets of "StaffRole.wag" and the key
// sets of its full-screen pictures. The sheet layout here and demo/staffroll agree.
#pragma once
#include "Game/StaffRole/StaffRole.h"

// Pictures 27..29 of "StaffRole.wag": one heading or name per cell of a column of cells.
constexpr int32_t kCreditHeadingSheet = 27;
constexpr int32_t kCreditNameSheets[2] = {28, 29};
constexpr int32_t kCreditCellWidth = 400;
constexpr int32_t kCreditCellHeight = 36;
constexpr int32_t kCreditCellPitch = 40;
constexpr int32_t kCreditNamesPerSheet = 6;

// The five entries of the roll table (entry 4 empty).
const SStaffRoleRecord* const* StaffRoleRecordTable();
