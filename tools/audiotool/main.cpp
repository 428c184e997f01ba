// audiotool: writes the program's audio files and sound packs.
//   audiotool encode <in.wav | in.ogg> <out.bin> [--loop <start frame> <end frame>] [--quality <q>]
//   audiotool pack <out.bin> (<in.wav | in.ogg | audio file> [--loop <start> <end>] [--quality <q>])...
//   audiotool tone <out.wav> <frequency Hz> <seconds> [--rate <n>] [--channels <n>] [--amplitude <peak>]
// A wave input (16-bit PCM) is encoded with libvorbisenc; an Ogg Vorbis input is stored as it
// is. A loop end of 0 loops from the end of the sound back to its loop start.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "Lib/app/File.h"
#include "common/DuvikAudioWriter.h"

namespace {

// Returns 2, the exit code for bad arguments; a command that fails while working returns 1.
int Usage() {
    fwprintf(stderr, L"usage: audiotool encode <in.wav | in.ogg> <out.bin> [--loop <start> <end>] [--quality <q>]\n"
                     L"       audiotool pack <out.bin> (<in.wav | in.ogg | audio file> [--loop <s> <e>])...\n"
                     L"       audiotool tone <out.wav> <frequency> <seconds> [--rate <n>] [--channels <n>]"
                     L" [--amplitude <peak>]\n");
    return 2;
}

// Reads a whole file. An empty file counts as success, and it is left to the caller to judge the
// missing content.
bool ReadBytes(const wchar_t* path, std::vector<uint8_t>& bytes) {
    CRWFile file;
    uint32_t size = 0;
    if (FAILED(file.Open(path, true, false, false)) || FAILED(file.GetSize(&size))) return false;
    bytes.resize(size);
    return size == 0 || SUCCEEDED(file.Read(bytes.data(), size));
}

// With no bytes to write, opening the file is enough for success.
bool WriteBytes(const wchar_t* path, const std::vector<uint8_t>& bytes) {
    CRWFile file;
    return SUCCEEDED(file.Open(path, true, true, true)) &&
           (bytes.empty() || SUCCEEDED(file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()))));
}

// Ignores case, so "A.WAV" matches ".wav". The length is compared first because text.size() - n
// would wrap around for a text shorter than the tail.
bool EndsWith(const std::wstring& text, const wchar_t* tail) {
    const size_t n = wcslen(tail);
    return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, tail) == 0;
}

// Makes an audio file from a wave (encoded), an Ogg Vorbis stream (stored) or an audio file
// (taken as it is; loop points must then be 0).
bool MakeAudioFile(const wchar_t* path, uint32_t loopStart, uint32_t loopEnd, float quality, std::vector<uint8_t>& out) {
    std::vector<uint8_t> input, ogg;
    if (!ReadBytes(path, input)) {
        fwprintf(stderr, L"audiotool: cannot read %ls\n", path);
        return false;
    }
    // The kind of input is decided by the file name alone. Any other extension is taken as a
    // finished audio file and copied without looking into it, which is why loop points cannot be
    // applied there.
    if (!EndsWith(path, L".wav") && !EndsWith(path, L".ogg")) {
        if (loopStart || loopEnd) {
            fwprintf(stderr, L"audiotool: loop points apply to wave and Ogg inputs only\n");
            return false;
        }
        out = input;
        return true;
    }
    uint32_t frames = 0, rate = 0, channels = 0;
    // An Ogg stream is stored unchanged, so the quality setting has no effect on it. It is
    // measured only because the loop check and the file built below need its frame count.
    if (EndsWith(path, L".ogg")) {
        ogg = input;
        if (!MeasureOggVorbis(ogg, &frames, &rate, &channels)) {
            fwprintf(stderr, L"audiotool: %ls is not an Ogg Vorbis stream\n", path);
            return false;
        }
    } else {
        SPcmSound pcm;
        std::wstring error;
        if (!ParseWave(input, pcm, &error)) {
            fwprintf(stderr, L"audiotool: %ls: %ls\n", path, error.c_str());
            return false;
        }
        // The length comes from the wave's samples, not from the encoded stream.
        frames = pcm.Frames();
        if (!EncodeOggVorbis(pcm, ogg, quality)) {
            fwprintf(stderr, L"audiotool: encoding %ls failed\n", path);
            return false;
        }
    }
    // For a sound of 1000 frames, the loop 100 to 1000 is accepted, and so is 100 to 0, where 0
    // stands for the end. A loop from 100 to 100, an end of 1001 or a start of 1000 is refused, as
    // is a sound with no frames.
    if (frames == 0 || (loopEnd != 0 && (loopEnd <= loopStart || loopEnd > frames)) || loopStart >= frames) {
        fwprintf(stderr, L"audiotool: the loop points do not fit %ls of %u frames\n", path, frames);
        return false;
    }
    out = BuildDuvikAudioFile(ogg, frames, loopStart, loopEnd);
    return true;
}

// Reads "--loop <start> <end>" and "--quality <q>" at argv[*i]; false for anything else.
bool ReadOption(int argc, wchar_t** argv, int* i, uint32_t* loopStart, uint32_t* loopEnd, float* quality) {
    // Both values must be present. On success *i is left on the last argument used, so the
    // caller's own increment reaches the next one: "--loop" at index 4 leaves 6, and the caller
    // goes on at 7.
    if (wcscmp(argv[*i], L"--loop") == 0 && *i + 2 < argc) {
        *loopStart = static_cast<uint32_t>(wcstoul(argv[*i + 1], nullptr, 10));
        *loopEnd = static_cast<uint32_t>(wcstoul(argv[*i + 2], nullptr, 10));
        *i += 2;
        return true;
    }
    if (wcscmp(argv[*i], L"--quality") == 0 && *i + 1 < argc) {
        *quality = static_cast<float>(wcstod(argv[++*i], nullptr));
        return true;
    }
    return false;
}

// Options are read in full before the input is opened, and the output is written only once the
// audio file is complete in memory.
int Encode(int argc, wchar_t** argv) {
    if (argc < 4) return Usage();
    uint32_t loopStart = 0, loopEnd = 0;
    float quality = 0.4f;
    for (int i = 4; i < argc; ++i)
        if (!ReadOption(argc, argv, &i, &loopStart, &loopEnd, &quality)) return Usage();
    std::vector<uint8_t> file;
    if (!MakeAudioFile(argv[2], loopStart, loopEnd, quality, file)) return 1;
    if (!WriteBytes(argv[3], file)) {
        fwprintf(stderr, L"audiotool: cannot write %ls\n", argv[3]);
        return 1;
    }
    return 0;
}

// Inputs, each followed by its own options: pack out.bin a.wav --loop 100 0 b.bin c.ogg ...
int Pack(int argc, wchar_t** argv) {
    if (argc < 4) return Usage();
    std::vector<std::vector<uint8_t>> files;
    // There is no increment in the loop header because an input and its options take a varying
    // number of arguments; the body moves i itself.
    for (int i = 3; i < argc;) {
        const wchar_t* input = argv[i++];
        // Declared inside the loop so that each input starts from the defaults and does not
        // inherit the loop points or quality of the one before.
        uint32_t loopStart = 0, loopEnd = 0;
        float quality = 0.4f;
        // Anything starting with "--" belongs to the current input; the first argument that does
        // not is the next input. An unknown option therefore stops the command and is not taken
        // for a file name.
        while (i < argc && wcsncmp(argv[i], L"--", 2) == 0) {
            if (!ReadOption(argc, argv, &i, &loopStart, &loopEnd, &quality)) return Usage();
            ++i;
        }
        // The entry is added first and then filled in place, which avoids a copy. If an input
        // fails, the command ends before the pack is written.
        files.emplace_back();
        if (!MakeAudioFile(input, loopStart, loopEnd, quality, files.back())) return 1;
    }
    std::vector<uint8_t> pack;
    if (!BuildDuvikPack(files, pack)) {
        fwprintf(stderr, L"audiotool: the files do not fit one pack\n");
        return 1;
    }
    if (!WriteBytes(argv[2], pack)) {
        fwprintf(stderr, L"audiotool: cannot write %ls\n", argv[2]);
        return 1;
    }
    return 0;
}

// Writes a generated tone as a 16-bit PCM wave file. The header is put together by hand, field by
// field, ahead of the samples.
int Tone(int argc, wchar_t** argv) {
    if (argc < 5) return Usage();
    uint32_t rate = 44100, channels = 2;
    double amplitude = 8000;
    // Options come as name and value pairs, hence the step of 2.
    for (int i = 5; i + 1 < argc; i += 2) {
        if (wcscmp(argv[i], L"--rate") == 0) rate = static_cast<uint32_t>(wcstoul(argv[i + 1], nullptr, 10));
        else if (wcscmp(argv[i], L"--channels") == 0) channels = static_cast<uint32_t>(wcstoul(argv[i + 1], nullptr, 10));
        else if (wcscmp(argv[i], L"--amplitude") == 0) amplitude = wcstod(argv[i + 1], nullptr);
        else return Usage();
    }
    const double seconds = wcstod(argv[4], nullptr);
    // The limits also bound the amount of sample data made in memory: at most 600 seconds of 8
    // channels at the given rate.
    if (rate == 0 || channels == 0 || channels > 8 || seconds <= 0 || seconds > 600) return Usage();
    const SPcmSound pcm = MakeTone(rate, channels, seconds, wcstod(argv[3], nullptr), amplitude);
    std::vector<uint8_t> wave;
    // Appends the low n bytes of v, lowest first, as RIFF requires: le(0x1234, 2) adds 34 and then
    // 12.
    auto le = [&wave](uint32_t v, int n) {
        for (int k = 0; k < n; ++k) wave.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.Samples.size() * 2);
    wave.insert(wave.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own tag and size field. What remains before the samples is 36
    // bytes: 4 for "WAVE", 24 for the format chunk and 8 for the data chunk's header. With 88200
    // bytes of samples the field holds 88236.
    le(36 + dataBytes, 4);
    wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The format chunk has 16 bytes of fields, and the format code 1 after it means uncompressed
    // PCM.
    le(16, 4);
    le(1, 2);
    le(channels, 2);
    le(rate, 4);
    // Bytes per second, then bytes per frame, both with 2 bytes per sample. The defaults of 44100
    // Hz and 2 channels give 176400 and 4.
    le(rate * channels * 2, 4);
    le(channels * 2, 2);
    le(16, 2);
    wave.insert(wave.end(), {'d', 'a', 't', 'a'});
    le(dataBytes, 4);
    // Negative samples keep their two's complement form: -2 is written as FE FF.
    for (int16_t s : pcm.Samples) le(static_cast<uint16_t>(s), 2);
    if (!WriteBytes(argv[2], wave)) {
        fwprintf(stderr, L"audiotool: cannot write %ls\n", argv[2]);
        return 1;
    }
    return 0;
}

}  // namespace

// Each command checks its own argument count, so only the command word is needed here.
int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    if (wcscmp(argv[1], L"encode") == 0) return Encode(argc, argv);
    if (wcscmp(argv[1], L"pack") == 0) return Pack(argc, argv);
    if (wcscmp(argv[1], L"tone") == 0) return Tone(argc, argv);
    return Usage();
}
