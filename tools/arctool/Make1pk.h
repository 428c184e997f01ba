// The arctool command that builds a 1PK picture pack.
#pragma once

int Make1PK(int argc, wchar_t** argv);
