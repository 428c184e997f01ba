// A short story over the demo's pictures, sounds and effects for the damaged-data runs:
// music, a background through a masked transition, character pictures with a cross-fade,
// faces, voiced lines with ruby, a sound effect, a shake, a flash, a picture animation, a
// movie, an endless effect, then back to the title. Lines 1 to 5 have text ids 1 to 5.
#pragma once

inline constexpr char kSoakScenario[] = R"(
label start
32 $nChapter 1
54 "試験の章"
86 1 500 256
132 0 0 39 1 500
99 0 1 0
160:1 0 1 1 1 100 640 720
133
58 "scene1"
label scene1
62
169 1
text 1 1 name"遥" "一行目、丘の上から。" ruby 1 1 3 0 "いちぎょうめ"
160:2 400 1 1 1 100 380 720 1 2 2 110 900 720
169 2
text 2 3 name"紬" "二行目、ここから先は一人で。"
91 13 0 200 0
118 6 0 60 2 0 1
text 3 0 "三行目、風が吹いた。"
164 50 4 100 "ef_spark" 1 12 60 0
165 50 1
115 0xFFFFFF
117 400 2
text 4 0 "四行目、ランタンに光がともった。"
63
200 1 0
62
121 0 9 640 200 0xC0F0FF 1 1
132 0 0 6 0 500
99 0 516 0
133
text 5 0 "五行目は最後の行です。"
123
63
88 0 500
134 500 0
199
label idle
105
14 "idle"
)";
