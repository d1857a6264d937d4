#!/bin/sh
# Makes the small real sound files the audio recogniser tests read, into tests/fixtures/audio/.
# The outputs are committed, so the tests need none of these tools; run this again only to
# remake them (ffmpeg with libmp3lame).
set -eu

out=$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures/audio
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
cd "$tmp"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tone() { echo "-f lavfi -i sine=frequency=440:sample_rate=$1:duration=$2"; }

# WAV: plain PCM (no "fact"), PCM with an INFO list, and MS ADPCM (a "fact", then ffmpeg's INFO
# list, then the data).
ff $(tone 8000 0.25) -ac 1 -c:a pcm_u8 -fflags +bitexact -map_metadata -1 "$out/pcm.wav"
ff $(tone 8000 1.2) -ac 1 -c:a pcm_u8 -fflags +bitexact -metadata title="Tone Title" \
    -metadata artist="Ann" "$out/pcm-info.wav"
ff $(tone 8000 0.5) -ac 1 -c:a adpcm_ms -metadata title="Adpcm" "$out/adpcm.wav"

# AIFF with a copyright ("(c) ") chunk.
ff $(tone 8000 0.25) -ac 1 -c:a pcm_s16be -fflags +bitexact -metadata copyright="Quarvel" "$out/tone.aiff"

# AU.
ff $(tone 8000 0.25) -ac 1 -c:a pcm_mulaw -fflags +bitexact "$out/tone.au"

# MPEG audio: Layer III MPEG-1 (32 kHz) and MPEG-2 (22,050 Hz), and Layer II. (Layer III streams
# long enough for the tagged-stream recogniser are built in the test.)
ff $(tone 32000 0.5) -ac 1 -c:a libmp3lame -b:a 32k -fflags +bitexact -write_xing 0 \
    -id3v2_version 0 "$out/mpeg1.mp3"
ff $(tone 22050 0.5) -ac 1 -c:a libmp3lame -b:a 16k -fflags +bitexact -write_xing 0 \
    -id3v2_version 0 "$out/mpeg2.mp3"
ff $(tone 32000 0.5) -ac 1 -c:a mp2 -b:a 32k -fflags +bitexact "$out/layer2.mp2"

# Ogg Vorbis with a title comment, Ogg Speex, Wave64 and CAF (sox writes a "chan" chunk).
ff $(tone 8000 0.5) -ac 1 -c:a libvorbis -q:a 0 -fflags +bitexact -metadata title="Ogg Title" "$out/vorbis.ogg"
ff $(tone 8000 0.5) -ac 1 -c:a libspeex -fflags +bitexact "$out/speex.ogg"
ff $(tone 8000 0.25) -ac 1 -c:a pcm_u8 -fflags +bitexact -f w64 "$out/tone.w64"
ff $(tone 8000 0.25) -ac 1 -c:a pcm_s16le -fflags +bitexact tone.wav
sox tone.wav "$out/tone.caf"
ff -i tone.wav -c:a pcm_s16be -fflags +bitexact -f caf "$out/ffmpeg.caf"
