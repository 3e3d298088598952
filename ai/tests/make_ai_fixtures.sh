#!/usr/bin/env bash
# The AI tests' fixtures in $1: the tiny ONNX models of make_test_models.py, and encrypted copies of them
# and of a few plain files under the test key (testsupport's kestrane/testing/AiFixtures.hpp holds the same pair).
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
key=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
iv=f0e0d0c0b0a090807060504030201000
encrypt() { openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$1" -out "$2"; }

rm -rf "$out"
mkdir -p "$out/plain"
# Debian's interpreter: python3-onnx is installed for it.
/usr/bin/python3 "$here/make_test_models.py" "$out/plain"

: > "$out/plain/empty.bin"
printf '0123456789abcdef0123456789abcdef' > "$out/plain/two_blocks.bin"
printf 'seventeen bytes!!' > "$out/plain/seventeen.bin"
# Longer than three of the pieces files are read in, and not whole blocks.
(yes 0123456789abcdefghijklmnopqrstu || true) | head -c 3145733 > "$out/plain/pieces.bin"
for file in "$out"/plain/*; do
  encrypt "$file" "$out/$(basename "${file%.*}").dat"
done
# The DTLN voice: its configuration and its two stages, named as the voice's folder holds them.
mkdir -p "$out/dtln"
cat > "$out/plain/dtln_identity.json" <<'JSON'
{
  "version": "1.0.0",
  "model": "dtln_identity",
  "params": {"frame_size": 512, "hop_size": 128},
  "submodel_1": {"input_fft_mag_tensor_index": 0, "state_tensors": [[1, 1]]},
  "submodel_2": {"input_embedding_tensor_index": 0, "output_audio_tensor_index": 0, "state_tensors": [[1, 1]]}
}
JSON
encrypt "$out/plain/dtln_identity.json" "$out/dtln/dtln_identity.dat"
encrypt "$out/plain/dtln_identity_pt0.onnx" "$out/dtln/dtln_identity_pt0.dat"
encrypt "$out/plain/dtln_identity_pt1.onnx" "$out/dtln/dtln_identity_pt1.dat"
# The voice of the published network's size (make_test_models.py): four recurrent states per stage.
cat > "$out/plain/dtln_full.json" <<'JSON'
{
  "version": "1.0.0",
  "model": "dtln_full",
  "params": {"frame_size": 512, "hop_size": 128},
  "submodel_1": {"input_fft_mag_tensor_index": 0, "state_tensors": [[1, 1], [2, 2], [3, 3], [4, 4]]},
  "submodel_2": {"input_embedding_tensor_index": 0, "output_audio_tensor_index": 0,
                 "state_tensors": [[1, 1], [2, 2], [3, 3], [4, 4]]}
}
JSON
for file in dtln_full.json dtln_full_pt0.onnx dtln_full_pt1.onnx; do
  encrypt "$out/plain/$file" "$out/dtln/${file%.*}.dat"
done
# Voices whose second stage fails on demand (make_test_models.py): the identity's configuration and first
# stage under their names.
for kind in nan inf huge nan_state; do
  sed "s/dtln_identity/dtln_$kind/" "$out/plain/dtln_identity.json" > "$out/plain/dtln_$kind.json"
  encrypt "$out/plain/dtln_$kind.json" "$out/dtln/dtln_$kind.dat"
  encrypt "$out/plain/dtln_identity_pt0.onnx" "$out/dtln/dtln_${kind}_pt0.dat"
  encrypt "$out/plain/dtln_${kind}_pt1.onnx" "$out/dtln/dtln_${kind}_pt1.dat"
done
# The EndToEnd voices: a configuration "e2e_<kind>" beside its network "end_to_end_<kind>" (make_test_models.py);
# the speaker networks' configurations declare the speaker input ("fragile" fails its runs for speakers above 2).
mkdir -p "$out/endtoend"
for kind in identity half delay speaker weighty slow fragile; do
  speaker_param='' speaker_input=''
  if [ "$kind" = speaker ] || [ "$kind" = fragile ]; then
    speaker_param=', "max_speaker_id": 200'
    speaker_input='"speaker_id": {"index": 1, "type": "int32", "tensor_name": "speaker_id", "default": [1], "shape": [1]},'
  fi
  cat > "$out/plain/e2e_$kind.json" <<JSON
{
  "version": "1.0.0",
  "model": "end_to_end_$kind.onnx",
  "params": {"num_mels": 80, "num_freq": 513, "n_fft": 1024, "hop_size": 256, "win_size": 1024,
             "sampling_rate": 48000, "fmin": 0, "fmax": 12000$speaker_param},
  "inputs": {
    "input_mel": {"index": 0, "type": "float32", "tensor_name": "input_mel", "shape": [1, 80, 1]},
    $speaker_input
    "state_in": {"index": 2, "type": "float32", "tensor_name": "state_in", "source": "state", "shape": [1, 9, 65]}
  },
  "outputs": {
    "spec": {"index": 0, "type": "float32", "tensor_name": "spec", "shape": [1, 9, 65]},
    "phase": {"index": 1, "type": "float32", "tensor_name": "phase", "shape": [1, 9, 65]},
    "state_out": {"index": 2, "type": "float32", "tensor_name": "state_out", "target": "inputs:state_in",
                  "shape": [1, 9, 65]}
  }
}
JSON
  encrypt "$out/plain/e2e_$kind.json" "$out/endtoend/e2e_$kind.dat"
  encrypt "$out/plain/end_to_end_$kind.onnx" "$out/endtoend/end_to_end_$kind.dat"
done
# The speaker networks under other default speakers: 2 and 5 for "speaker", 7 (outside its table) for "fragile".
sed 's/"default": \[1\]/"default": [2]/' "$out/plain/e2e_speaker.json" > "$out/plain/e2e_speaker_default2.json"
sed 's/"default": \[1\]/"default": [5]/' "$out/plain/e2e_speaker.json" > "$out/plain/e2e_speaker_default5.json"
sed 's/"default": \[1\]/"default": [7]/' "$out/plain/e2e_fragile.json" > "$out/plain/e2e_fragile_default7.json"
for changed in speaker_default2 speaker_default5 fragile_default7; do
  encrypt "$out/plain/e2e_$changed.json" "$out/endtoend/e2e_$changed.dat"
done
# Configurations that do not fit the identity network or the chain (the EndToEnd tests name what each breaks),
# and one at another rate.
identity_e2e="$out/plain/e2e_identity.json"
sed 's/"num_mels": 80/"num_mels": 64/; s/\[1, 80, 1\]/[1, 64, 1]/' "$identity_e2e" > "$out/plain/e2e_wrong_mels.json"
sed 's/"index": 0, "type": "float32", "tensor_name": "spec"/"index": 5, "type": "float32", "tensor_name": "spec"/' \
  "$identity_e2e" > "$out/plain/e2e_wrong_index.json"
sed 's/"inputs:state_in"/"inputs:input_mel"/' "$identity_e2e" > "$out/plain/e2e_wrong_state.json"
sed 's/"inputs:state_in"/"inputs:no_such_input"/' "$identity_e2e" > "$out/plain/e2e_missing_target.json"
sed 's/"hop_size": 256/"hop_size": 320/' "$identity_e2e" > "$out/plain/e2e_wrong_hop.json"
# The identity network at half the rate: what it hears at 3 kHz it gives back at 1.5 kHz.
sed 's/"sampling_rate": 48000/"sampling_rate": 24000/' "$identity_e2e" > "$out/plain/e2e_half_rate.json"
for broken in wrong_mels wrong_index wrong_state missing_target wrong_hop half_rate; do
  if cmp -s "$identity_e2e" "$out/plain/e2e_$broken.json"; then echo "e2e_$broken: nothing changed" >&2; exit 1; fi
  encrypt "$out/plain/e2e_$broken.json" "$out/endtoend/e2e_$broken.dat"
done
# The generated Lumbra voices (make_lumbra_voices.py), a full one and a click voice at each model rate; a voice
# at a rate the chain does not serve (refused before its weights, an empty list of layers, are needed) and one
# without its weights file. The plain weights are large, so only the encrypted ones stay.
mkdir -p "$out/lumbra" "$out/plain/lumbra"
/usr/bin/python3 "$here/make_lumbra_voices.py" "$out/plain/lumbra"
sed 's/"sr": 24000/"sr": 44100/' "$out/plain/lumbra/lumbra24_cfg.json" > "$out/plain/lumbra/lumbra44_cfg.json"
printf '\0\0\0\0' > "$out/plain/lumbra/lumbra44_wgt.bin"
cp "$out/plain/lumbra/lumbra24_cfg.json" "$out/plain/lumbra/unweighted_cfg.json"
# Frame offsets beyond what the chain serves: hours of pitch delay, and a 32-bit overflow.
for offset in 8000000:far_offset 1000000000:huge_offset -2147483648:negative_offset; do
  sed "s/\"es\": 4/\"es\": ${offset%%:*}/" "$out/plain/lumbra/lumbra24_cfg.json" > "$out/plain/lumbra/${offset#*:}_cfg.json"
  printf '\0\0\0\0' > "$out/plain/lumbra/${offset#*:}_wgt.bin"
done
for file in "$out"/plain/lumbra/*; do
  name=$(basename "${file%.*}")
  encrypt "$file" "$out/lumbra/$name.dat"
done
rm -rf "$out/plain/lumbra"
# The configured (LuConv) voice of make_luconv_voice.py and its mismatched configurations, in one folder.
mkdir -p "$out/luconv" "$out/plain/luconv"
/usr/bin/python3 "$here/make_luconv_voice.py" "$out/plain/luconv"
encrypt "$out/plain/luconv/ksai_sps.json" "$out/luconv/ksai_sps.dat"
for network in "$out"/plain/luconv/*.tflite; do
  encrypt "$network" "$out/luconv/$(basename "${network%.tflite}").dat"
done
for config in "$out"/plain/luconv/luconv_*.json; do
  encrypt "$config" "$out/luconv/$(basename "${config%.json}").dat"
done
# The generated third-generation voices (make_dozudu3_voices.py) with their shared weights; beside them
# voices the context refuses (named by what they break), and a folder without the shared weights.
mkdir -p "$out/dozudu3" "$out/dozudu3_unshared" "$out/plain/dozudu3"
/usr/bin/python3 "$here/make_dozudu3_voices.py" "$out/plain/dozudu3"
base="$out/plain/dozudu3/dozudu3_v1_32_cfg.json"
sed 's/"version": 1/"version": 5/' "$base" > "$out/plain/dozudu3/bad_version_cfg.json"
sed 's/"esr": 32000/"esr": 48000/' "$base" > "$out/plain/dozudu3/bad_input_rate_cfg.json"
sed 's/"dsr": 32000/"dsr": 44100/' "$base" > "$out/plain/dozudu3/bad_output_rate_cfg.json"
sed 's/"nspkrs": 3/"nspkrs": 5000/' "$base" > "$out/plain/dozudu3/many_speakers_cfg.json"
sed 's/"nspkrs": 3/"nspkrs": -1/' "$base" > "$out/plain/dozudu3/negative_speakers_cfg.json"
sed 's/"nspkrs": 3/"nspkrs": 0/' "$base" > "$out/plain/dozudu3/no_speakers_cfg.json"
cp "$base" "$out/plain/dozudu3/unweighted_cfg.json"
for file in "$out"/plain/dozudu3/*; do
  name=$(basename "${file%.*}")
  encrypt "$file" "$out/dozudu3/$name.dat"
done
for broken in bad_version bad_input_rate bad_output_rate many_speakers negative_speakers no_speakers; do
  cp "$out/dozudu3/dozudu3_v1_32_wgt.dat" "$out/dozudu3/${broken}_wgt.dat"
done
for version in 2 3; do
  cp "$out/dozudu3/dozudu3_v${version}_32_cfg.dat" "$out/dozudu3/dozudu3_v${version}_32_wgt.dat" "$out/dozudu3_unshared/"
done
rm -rf "$out/plain/dozudu3"
# A file that is not whole blocks of ciphertext.
head -c 20 "$out/two_blocks.dat" > "$out/corrupt.dat"
touch "$out/done"
