// Precompiled once for every test program: the platform and library headers, GoogleTest
// and the engine's and tests' headers that most test files include.
#pragma once
#include "Common/Pch.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"
