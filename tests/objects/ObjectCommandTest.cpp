// The object script commands run from assembled scripts on a live manager, and the shared
// object functions (background and animation objects, motion slots) called directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Common/AdvObject/FilterModule.h"
#include "Common/AdvObject/ObjectCommands.h"
#include "Common/AdvObject/ObjectPictureCalls.h"
#include "Common/AdvObject/PictAnim.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ScenarioBuiltins.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "common/ScenarioAssembler.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"
#include "objects/ObjectFixture.h"

using namespace AdvObject;
using namespace ObjectTesting;

namespace {

const HRESULT kBadData = static_cast<HRESULT>(0x8007000D);

// A scenario task without a controller on a live manager of its own; every frame the
// objects are updated (as their tasks would be) and then the script runs.
class ObjectScript : public testing::Test {
protected:
    void SetUp() override {
        m_savedFolder = GetDataFolder();
        m_folder = m_temp.Path() + L"\\";
        CreateDirectoryW((m_folder + L"vek").c_str(), nullptr);
        SetDataFolder(m_folder.c_str());
        SetDataSourceModeForTest(2);
        // Pictures the scripts name: pictures 0..12 of the first background file and 0..2 of
        // the first character file (a picture id holds file x 512 + content).
        for (const auto& [name, count] : {std::pair<const wchar_t*, int>{L"bg0000.wag", 13}, {L"bu0000.wag", 3}}) {
            CWagWriter writer;
            for (int i = 0; i < count; ++i) {
                SWagSourceContent content;
                content.Image.Width = content.Image.Height = 8;
                content.Image.Pixels.assign(8 * 8 * 4, 0xFF);
                writer.Add(content);
            }
            std::wstring error;
            ASSERT_TRUE(writer.Write(m_folder + name, &error)) << error.c_str();
        }
        if (!m_device.Ready()) GTEST_SKIP() << "no display";
        ASSERT_HRESULT_SUCCEEDED(MakeLive(m_manager, &g_Graphics));
        SetCommandManagerForTest(&m_manager);
        Log().clear();
        s_manager = &m_manager;
        m_globalNames.Add(L"rv", 0);
        ASSERT_EQ(m_globals.Init(50, &m_globalNames), S_OK);
        ASSERT_EQ(m_locals.Init(500, &m_localNames), S_OK);
        std::memcpy(m_table, GetGameCommandTable(), sizeof m_table);
        m_table[200] = StateCommand;
        m_work = new CTWork_Scenario;
        m_task.Work = m_work;
        ASSERT_EQ(m_work->Init(&m_scenes, &m_globals, &m_locals, 0x8000), S_OK);
        m_work->SetHandlerTable(m_table, 239, NopCommand);
    }

    void TearDown() override {
        m_task.Work = nullptr;
        delete m_work;
        SetCommandManagerForTest(nullptr);
        SetObjectTransitionEnabledForTest(true);
        SetSkipFlag(false);
        SetDataFolder(m_savedFolder.c_str());
        SetDataSourceModeForTest(kDataSourceMode);
    }

    // Assembles the script (ended by an idle loop) and starts it.
    HRESULT Start(const std::string& body) {
        CScenarioAssembler assembler;
        assembler.DefineVariable("rv", 0);
        std::vector<uint8_t> bytes;
        std::string error;
        const std::string text = "label start\n" + body + "label idle\n105\n14 \"idle\"\n";
        EXPECT_TRUE(assembler.AssembleFile(text, bytes, &error)) << error;
        EXPECT_TRUE(WriteWholeFile(m_folder + L"vek\\main.bin", bytes));
        m_work->Root.DeleteChildren();
        m_work->Root.Files.Clear();  // the file is read again
        return StartScenarioTask(&m_task, &m_scenes, L"main", L"start", false);
    }

    HRESULT Frame(uint32_t ms = 16) {
        const std::vector<CObject*> objects = m_manager.Objects();
        for (CObject* o : objects) o->Update(ms);
        return RunScenarioFrame(&m_task);
    }

    HRESULT Run(const std::string& body, int frames = 1) {
        HRESULT hr = Start(body);
        for (int i = 0; SUCCEEDED(hr) && i < frames; ++i) hr = Frame();
        return hr;
    }

    // 200 key: records "key:x,y,opacity" of an object, or "key:none".
    static std::vector<std::wstring>& Log() {
        static std::vector<std::wstring> log;
        return log;
    }
    static HRESULT StateCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
        int32_t key = 0;
        {
            CParamCtrl3 params(&thread->Access);
            HRESULT hr = params.ParamSetup(1);
            if (SUCCEEDED(hr)) hr = params.GetInt(0, &key);
            if (FAILED(hr)) return hr;
        }
        CObject* o = s_manager->FindObject(static_cast<uint32_t>(key));
        std::wstring line = std::to_wstring(key) + L":";
        if (o) {
            POINT p;
            o->GetPosition(&p);
            line += std::to_wstring(p.x) + L"," + std::to_wstring(p.y) + L"," + std::to_wstring(o->GetOpacity());
        } else {
            line += L"none";
        }
        Log().push_back(line);
        HRESULT hr = AdvanceToNextCommand(thread, nullptr, 0);
        *again = true;
        return hr;
    }

    CObject* Object(uint32_t key) { return m_manager.FindObject(key); }

    static CManager* s_manager;
    CTempFolder m_temp;
    std::wstring m_folder, m_savedFolder;
    CObjectTestDevice m_device;
    CManager m_manager;
    CScenarioVariableNameList m_globalNames, m_localNames;
    CScenarioVariable m_globals, m_locals;
    CLocalSceneParamList m_scenes;
    ScriptHandler m_table[239];
    CTaskInfo m_task;
    CTWork_Scenario* m_work = nullptr;
};
CManager* ObjectScript::s_manager = nullptr;

using Lines = std::vector<std::wstring>;

}  // namespace

TEST(ObjectKeys, TypesLayersAndAlignmentTables) {
    CReportCollector reports;
    EXPECT_EQ(5u, MakeObjectKey(kTypeBg, 5));
    EXPECT_EQ(11u, MakeObjectKey(kTypeBustup, 1));
    EXPECT_EQ(111u, MakeObjectKey(kTypeFilter, 1));
    EXPECT_EQ(130u, MakeObjectKey(kTypeEnvironment, 10));
    EXPECT_EQ(77u, MakeObjectKey(kTypeNative, 77));
    EXPECT_EQ(kNoObjectKey, MakeObjectKey(5, 1));
    uint32_t first = 0, end = 0;
    ASSERT_TRUE(GetObjectKeyRange(kTypeBustup, &first, &end));
    EXPECT_EQ(11u, first);
    EXPECT_EQ(111u, end);
    EXPECT_FALSE(GetObjectKeyRange(9, &first, &end));

    EXPECT_EQ(0x04000000u, GetLayerDrawPriority(0, kTypeBustup));
    EXPECT_EQ(0xFE000000u, GetLayerDrawPriority(4, kTypeBg));
    EXPECT_EQ(0x20u, GetLayerAttributeBits(0, kTypeFilter));
    EXPECT_EQ(0u, GetLayerAttributeBits(5, kTypeBg));
    EXPECT_EQ(0u, GetLayerAttributeBits(1, kTypeNative));  // type 0 has no layer
    EXPECT_EQ(4u, GetLayerFromAttributes(0x30));
    EXPECT_EQ(1u, GetLayerFromAttributes(0x00));
    EXPECT_STREQ(L"top most", GetLayerName(4));
    EXPECT_STREQ(L"unknown", GetLayerName(5));
    EXPECT_EQ(8u, GetVerticalAlignmentCode(2));
    EXPECT_STREQ(L"invalid", GetHorizontalAlignmentCodeName(3));
    EXPECT_EQ(0u, GetHorizontalAlignmentCode(3));
}

// The road of the issue: a script creates objects, moves them at once and by a motion
// that it waits for, fades one, and deletes them.
TEST_F(ObjectScript, ScriptCreatesMovesAnimatesAndDeletes) {
    ASSERT_HRESULT_SUCCEEDED(Start(
        "140 2 1 0 5 100 200 64 64 0 255 0xFFFFFF 1\n"   // bust-up 1 (key 11) at (100, 200)
        "140 2 2 3 6 0 0 64 64 0 128 0xFFFFFF 1\n"       // bust-up 2 (key 12), front layer
        "140 1 1 0 0 0 0 1280 720 0 255 0xFFFFFF 1\n"    // background 1 (key 1)
        "145 2 0 1 10 5\n"                               // every bust-up moved by (10, 5)
        "200 11\n200 12\n200 1\n"
        "155 2 1 1 100 0 400 300 0 0\n"                  // motion 1: to (400, 300) in 100 ms
        "159 2 1 1 0\n"                                  // wait for it
        "200 11\n"
        "156 2 2 2 50 0 0\n"                             // motion 2 of bust-up 2: fade out in 50 ms
        "159 2 2 2 0\n"
        "200 12\n"
        "141 2 0\n"                                      // delete every bust-up
        "200 11\n200 12\n200 1\n"));
    ASSERT_HRESULT_SUCCEEDED(Frame());
    EXPECT_EQ((Lines{L"11:110,205,255", L"12:10,5,128", L"1:0,0,255"}), Log());
    ASSERT_NE(nullptr, Object(12));
    EXPECT_EQ(0x20u, Object(12)->GetAttributes() & kLayerMask);
    EXPECT_EQ(0x10u, Object(11)->GetAttributes() & kLayerMask);  // layer 0 of a command is "mid"
    ASSERT_NE(nullptr, Object(11)->FindModule(11));                // motion 1 runs in slot 11

    // The motion takes 100 ms: at 16 ms a frame the script waits for seven frames.
    int frames = 0;
    while (Log().size() < 4 && frames < 50) {
        ASSERT_HRESULT_SUCCEEDED(Frame());
        ++frames;
        if (Log().size() < 4) {
            POINT p;
            Object(11)->GetPosition(&p);
            EXPECT_GT(p.x, 110) << frames;
            EXPECT_LT(p.x, 400) << frames;
        }
    }
    EXPECT_GE(frames, 6);
    EXPECT_LE(frames, 8);
    ASSERT_EQ(4u, Log().size());
    EXPECT_EQ(L"11:400,300,255", Log()[3]);
    for (int i = 0; i < 20 && Log().size() < 8; ++i) ASSERT_HRESULT_SUCCEEDED(Frame());
    EXPECT_EQ((Lines{L"11:400,300,255", L"12:10,5,0", L"11:none", L"12:none", L"1:0,0,255"}),
              Lines(Log().begin() + 3, Log().end()));
}

TEST_F(ObjectScript, CommandEdgeCases) {
    CReportCollector reports;
    CModalAnswer answer(IDOK);
    // Picture banks count from 1; index 0 only reports.
    ASSERT_HRESULT_SUCCEEDED(Run("140 1 2 0 0 0 0 8 8 0 255 0 1\n151 1 2 1 5 7\n"));
    EXPECT_EQ(10000004, Object(2)->GetImage());
    EXPECT_EQ(7u, Object(2)->GetVariant());
    ASSERT_HRESULT_SUCCEEDED(Run("151 1 2 2 0 0\n"));
    EXPECT_EQ(10000004, Object(2)->GetImage());
    EXPECT_TRUE(reports.Saw(L"画像インデックスに 0 を指定することはできません"));

    // Opacity: relative -300 on 200 gives 0; an absolute 300 gives 255 after the message.
    Object(2)->SetOpacity(200);
    ASSERT_HRESULT_SUCCEEDED(Run("148 1 2 1 -300\n"));
    EXPECT_EQ(0, Object(2)->GetOpacity());
    ASSERT_HRESULT_SUCCEEDED(Run("148 1 2 0 300\n"));
    EXPECT_EQ(255, Object(2)->GetOpacity());
    EXPECT_TRUE(reports.Saw(L"不透明度の指定が不正です。"));
    ASSERT_HRESULT_SUCCEEDED(Run("148 1 2 7 10\n"));
    EXPECT_TRUE(reports.Saw(L"値の指定方法が不正です。"));
    EXPECT_EQ(255, Object(2)->GetOpacity());

    // Rotation wraps at 3600; alignment, centre, scale, colour and blend mode.
    Object(2)->SetRotation(3000);
    ASSERT_HRESULT_SUCCEEDED(Run("147 1 2 1 2000\n143 1 2 1 2\n144 1 2 0 3 4\n146 1 2 1 -50 10\n149 1 2 0x123456\n150 1 2 3\n"));
    EXPECT_FLOAT_EQ(1400.0f, Object(2)->GetRotation());
    EXPECT_EQ(1u + 8u, Object(2)->GetAlignment());
    POINT centre;
    Object(2)->GetCentre(&centre);
    EXPECT_EQ(3, centre.x);
    float sx, sy;
    Object(2)->GetScale(&sx, &sy);
    EXPECT_FLOAT_EQ(50.0f, sx);
    EXPECT_FLOAT_EQ(110.0f, sy);
    EXPECT_EQ(0x123456u, Object(2)->GetColour());
    EXPECT_EQ(3, Object(2)->GetBlendMode());
    EXPECT_EQ(E_FAIL, Run("150 1 2 21\n"));
    EXPECT_EQ(E_FAIL, Run("143 1 2 3 0\n"));
    ASSERT_HRESULT_SUCCEEDED(Run("142 1 2 0\n"));
    EXPECT_FALSE(Object(2)->IsVisible());

    // A missing object is reported and the script goes on; id 0 cannot be created.
    ASSERT_HRESULT_SUCCEEDED(Run("145 2 9 0 1 1\n200 19\n"));
    EXPECT_TRUE(reports.Saw(L"AdvObject 19 ( type=bustup, id=9 ) は存在していません。"));
    EXPECT_EQ(Lines{L"19:none"}, Log());
    EXPECT_EQ(E_FAIL, Run("140 2 0 0 0 0 0 8 8 0 255 0 1\n"));
    EXPECT_TRUE(reports.Saw(L"id=0 を指定してオブジェクトを作成することはできません。"));
    EXPECT_EQ(E_FAIL, Run("145 7 0 0 1 1\n"));  // every object of an unknown type
}

TEST_F(ObjectScript, MotionCommandsBuildTheirKeys) {
    CReportCollector reports;
    CModalAnswer answer(IDOK);
    ASSERT_HRESULT_SUCCEEDED(Run("140 2 1 0 0 10 20 8 8 0 255 0 1\n155 2 1 3 0 0 50 60 0 0\n"));
    // Motion id 3 is module key 13: two keys, the last at 3 ms.
    auto* motion = dynamic_cast<CModule_Animation_KeyFrameMotion*>(Object(11)->FindModule(13));
    ASSERT_NE(nullptr, motion);
    SMotionKey keys[4];
    SMotionParams params{};
    params.Keys = keys;
    ASSERT_TRUE(motion->GetParams(&params, sizeof params));
    EXPECT_EQ(2, params.KeyCount);
    EXPECT_EQ(kMotionPosition | kMotionStarted, params.Options);
    EXPECT_EQ(3, keys[1].Time);
    EXPECT_EQ(kKindLinear, keys[1].Kind[kChPosition]);
    EXPECT_EQ(50, keys[1].PositionX);

    // With easing: four spline keys carrying the curve values; relative adds its option.
    ASSERT_HRESULT_SUCCEEDED(Run("157 2 1 4 200 1 50 50 30 60\n"));
    motion = dynamic_cast<CModule_Animation_KeyFrameMotion*>(Object(11)->FindModule(14));
    ASSERT_NE(nullptr, motion);
    ASSERT_TRUE(motion->GetParams(&params, sizeof params));
    EXPECT_EQ(4, params.KeyCount);
    EXPECT_EQ(kMotionScale | kMotionRelative | kMotionStarted, params.Options);
    EXPECT_EQ(1, keys[1].Time);
    EXPECT_FLOAT_EQ(0.3f, keys[1].Curve[kChScale][1]);
    EXPECT_EQ(199, keys[2].Time);
    EXPECT_EQ(200, keys[3].Time);
    EXPECT_FLOAT_EQ(0.6f, keys[3].Curve[kChScale][2]);

    // Motion id 11 is refused with its message and does nothing; slot 10 is usable.
    ASSERT_HRESULT_SUCCEEDED(Run("158 2 1 11 100 0 900 0 0\n"));
    EXPECT_TRUE(reports.Saw(L"MotionID の指定が不正です。"));
    EXPECT_EQ(nullptr, Object(11)->FindModule(21));
    ASSERT_HRESULT_SUCCEEDED(Run("158 2 1 10 100 0 900 0 0\n"));
    EXPECT_NE(nullptr, Object(11)->FindModule(20));

    // A wait on a slot without a motion goes on at once; one on a missing object too.
    ASSERT_HRESULT_SUCCEEDED(Run("159 2 1 7 0\n200 11\n159 2 5 1 0\n200 15\n"));
    EXPECT_EQ((Lines{L"11:50,60,255", L"15:none"}), Log());  // the first motion has ended

    // A second motion in a running slot ends the first (its end state stays) and then runs.
    ASSERT_HRESULT_SUCCEEDED(Run("155 2 1 5 100 0 1 1 0 0\n155 2 1 5 100 0 300 300 0 0\n"));
    ASSERT_NE(nullptr, Object(11)->FindModule(15));
    POINT p;
    Object(11)->GetPosition(&p);
    EXPECT_EQ(1, p.x);
    for (int i = 0; i < 10; ++i) ASSERT_HRESULT_SUCCEEDED(Frame());
    Object(11)->GetPosition(&p);
    EXPECT_EQ(300, p.x);
    EXPECT_EQ(nullptr, Object(11)->FindModule(15));

    // A skippable wait ends at once while effects are off and leaves the end state.
    SetObjectTransitionEnabledForTest(false);
    ASSERT_HRESULT_SUCCEEDED(Run("155 2 1 1 5000 0 700 800 0 0\n159 2 1 1 1\n200 11\n"));
    EXPECT_EQ(L"11:700,800,255", Log().back());

    // Motion id 0 is refused by the commands; the adder takes it as "clear every slot".
    ASSERT_HRESULT_SUCCEEDED(Run("155 2 1 6 1000 0 9 9 0 0\n156 2 1 0 100 0 0\n"));
    EXPECT_NE(nullptr, Object(11)->FindModule(16));
    ASSERT_HRESULT_SUCCEEDED(AddObjectMotion(&m_manager, Object(11), 0, 0, 0, nullptr));
    for (uint32_t key = 11; key <= 20; ++key) EXPECT_EQ(nullptr, Object(11)->FindModule(key)) << key;
}

TEST_F(ObjectScript, ImageLoadWaitGoesOnWhenNothingLoads) {
    ASSERT_HRESULT_SUCCEEDED(Run("140 2 1 0 0 0 0 8 8 0 255 0 1\n151 2 1 2 3 0\n153 2 0 1\n200 11\n"));
    EXPECT_EQ(20000002, Object(11)->GetImage());
    EXPECT_EQ(Lines{L"11:0,0,255"}, Log());
}

TEST_F(ObjectScript, RawMotionDataAndModuleReplacement) {
    CReportCollector reports;
    CModalAnswer answer(IDOK);
    CObject* o = m_manager.CreateObject(11, 0, 0, L"o");
    ASSERT_NE(nullptr, o);
    o->SetPosition(5, 6);
    // A saved motion block: options, count, keys, base block.
    CModule* source = m_manager.CreateModule(103);
    SMotionKey keys[2] = {};
    keys[0].Flags = 1;
    keys[1].Time = 100;
    keys[1].Kind[kChPosition] = kKindLinear;
    keys[1].PositionX = 40;
    SMotionParams params{};
    params.KeyCount = 2;
    params.Options = kMotionPosition;
    params.Keys = keys;
    std::vector<uint8_t> data;
    auto writeBlock = [&] {
        if (!source->SetParams(&params, sizeof params)) return false;
        data.assign(source->GetParamSize(), 0);
        uint8_t* w = data.data();
        return SUCCEEDED(source->WriteParams(&w, nullptr, nullptr));
    };
    ASSERT_TRUE(writeBlock());

    EXPECT_TRUE(SetObjectMotionData(&m_manager, o, 2, 0, data.data(), static_cast<int32_t>(data.size())));
    CModule* motion = o->FindModule(12);
    ASSERT_NE(nullptr, motion);
    EXPECT_TRUE(motion->IsBusy());
    // Bytes left over are refused; a short block is reported and leaves the slot empty.
    std::vector<uint8_t> longer = data;
    longer.push_back(0);
    EXPECT_FALSE(SetObjectMotionData(&m_manager, o, 3, 0, longer.data(), static_cast<int32_t>(longer.size())));
    EXPECT_FALSE(SetObjectMotionData(&m_manager, o, 4, 0, data.data(), 10));
    EXPECT_TRUE(reports.Saw(L"データロードに失敗しました。"));
    // A block whose keys cannot start (second key at time 0) is refused too.
    keys[1].Time = 0;
    ASSERT_TRUE(writeBlock());
    source->Release();
    EXPECT_FALSE(SetObjectMotionData(&m_manager, o, 5, 0, data.data(), static_cast<int32_t>(data.size())));
    EXPECT_TRUE(reports.Saw(L"モジュール初期化に失敗しました。"));
    // None of the refused blocks leaves an unstarted motion behind: a wait that cannot be
    // skipped goes on in the same frame instead of waiting for ever.
    for (uint32_t slot : {13u, 14u, 15u}) EXPECT_EQ(nullptr, o->FindModule(slot)) << slot;
    ASSERT_HRESULT_SUCCEEDED(Run("159 2 1 3 0\n159 2 1 5 0\n200 11\n"));
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(L"11:", Log().back().substr(0, 3));
    // Negative options: 1 removes the slot (finishing it), 2 is not supported.
    EXPECT_FALSE(SetObjectMotionData(&m_manager, o, 2, static_cast<int32_t>(0x80000002), nullptr, 0));
    EXPECT_TRUE(reports.Saw(L"priset オプションは現在未サポートです。"));
    EXPECT_TRUE(SetObjectMotionData(&m_manager, o, 2, static_cast<int32_t>(0x80000001), nullptr, 0));
    EXPECT_EQ(nullptr, o->FindModule(12));
    POINT p;
    o->GetPosition(&p);
    EXPECT_EQ(40, p.x);
    EXPECT_FALSE(SetObjectMotionData(&m_manager, o, 11, 0, data.data(), -1));

    // Replacement keeps a module of the same type, replaces another; "only" removes the rest.
    CModule* first = ReplaceModule(&m_manager, o, 5, CProbeModule::kType, 3);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, ReplaceModule(&m_manager, o, 5, CProbeModule::kType, 7));
    EXPECT_EQ(7u, first->GetFilterOrder());
    CModule* null = ReplaceModule(&m_manager, o, 5, 0, 0);
    ASSERT_NE(nullptr, null);
    EXPECT_EQ(0u, o->FindModule(5)->GetTypeId());
    ASSERT_NE(nullptr, ReplaceModule(&m_manager, o, 6, CProbeModule::kType, 0));
    ASSERT_NE(nullptr, SetOnlyModule(&m_manager, o, 6, CProbeModule::kType, 0));
    EXPECT_EQ(1u, o->ModulesByKey().size());
    EXPECT_EQ(nullptr, SetOnlyModule(&m_manager, o, 6, 99, 0));
    EXPECT_TRUE(reports.Saw(L"module creater is not found. : type=99"));
}

TEST_F(ObjectScript, BackgroundObjects) {
    CReportCollector reports;
    CModalAnswer answer(IDOK);
    // Kind 2: a blank picture of the given size, never saved.
    ASSERT_HRESULT_SUCCEEDED(CreateBgObject(&m_manager, 3, 0, 4, 2, 1280u | (720u << 16)));
    CObject* blank = Object(3);
    ASSERT_NE(nullptr, blank);
    SIZE size;
    blank->GetSize(&size);
    EXPECT_EQ(1280, size.cx);
    EXPECT_EQ(720, size.cy);
    EXPECT_EQ(0, blank->GetImage());
    EXPECT_FALSE(blank->IsSaved());
    EXPECT_EQ(L"bg-3", blank->GetName());
    // Kind 0: background picture value, anchored at the picture's centre point or (0, 0).
    ASSERT_HRESULT_SUCCEEDED(CreateDefaultBgObject(&m_manager, 0, 12));
    EXPECT_EQ(10000012, Object(1)->GetImage());
    EXPECT_EQ(15u, Object(1)->GetAlignment());
    EXPECT_TRUE(Object(1)->IsSaved());
    // Kind 1: the colour filter reads its saved block {255, 0, colour}.
    ASSERT_HRESULT_SUCCEEDED(CreateBgObject(&m_manager, 2, 4, 0, 1, 0x00FF8000));
    ASSERT_EQ(1u, Object(2)->ModulesByKey().size());
    auto* filter = dynamic_cast<CModule_Filter_Color*>(Object(2)->FindModule(0));
    ASSERT_NE(nullptr, filter);
    EXPECT_EQ(255, filter->Params.Opacity);
    EXPECT_EQ(0, filter->Params.Blend);
    EXPECT_EQ(0x00FF8000u, filter->Params.Colour);
    EXPECT_EQ(60000000, Object(2)->GetImage());
    EXPECT_EQ(0x30u, Object(2)->GetAttributes() & kLayerMask);

    EXPECT_EQ(E_INVALIDARG, CreateBgObject(&m_manager, 11, 0, 0, 0, 0));
    EXPECT_EQ(E_INVALIDARG, CreateBgObject(&m_manager, 1, 0, 0, 3, 0));
    EXPECT_TRUE(DeleteBgObject(&m_manager, 3));
    EXPECT_FALSE(DeleteBgObject(&m_manager, 11));
    DeleteBgObjects(&m_manager);
    EXPECT_TRUE(m_manager.Objects().empty());
}

TEST_F(ObjectScript, AnimationObjectsRefuseNamesThatDoNotFit) {
    CReportCollector reports;
    const std::wstring s63(63, L'a'), s64(64, L'a'), s127(127, L'a');
    std::vector<wchar_t> unterminated(200, L'a');
    EXPECT_EQ(E_INVALIDARG, CreateAnimationObject(&m_manager, 130, 0, 0, s64.c_str(), 0, 2, 100, false, false, true));
    EXPECT_EQ(E_INVALIDARG, CreateAnimationObject(&m_manager, 130, 0, 0, s127.c_str(), 0, 2, 100, false, false, true));
    EXPECT_EQ(E_INVALIDARG,
              CreateAnimationObject(&m_manager, 130, 0, 0, unterminated.data(), 0, 2, 100, false, false, true));
    EXPECT_EQ(E_INVALIDARG, CreateAnimationObject(&m_manager, 130, 0, 0, L"..\\..\\up", 0, 2, 100, false, false, true));
    EXPECT_EQ(E_INVALIDARG, CreateAnimationObject(&m_manager, 130, 0, 0, L"a", 3, 1, 100, false, false, true));
    EXPECT_EQ(E_INVALIDARG, CreateAnimationObject(&m_manager, 0, 0, 0, L"a", 0, 2, 100, false, false, true));
    EXPECT_EQ(nullptr, Object(130));
    // A 63-unit stem fits with its terminator; the missing frames then fail the start.
    EXPECT_TRUE(FAILED(CreateAnimationObject(&m_manager, 130, 0, 0, s63.c_str(), 0, 2, 100, false, false, true)));
    ASSERT_NE(nullptr, Object(130));
    auto* anim = dynamic_cast<CModule_Animation_PictAnim*>(Object(130)->FindModule(GetAnimationModuleKey()));
    ASSERT_NE(nullptr, anim);
    EXPECT_EQ(s63, anim->Params().Name);
    EXPECT_EQ(0x20u, Object(130)->GetAttributes() & kLayerMask);  // layer 0 is "front"
}
