# Writes the generated assets of the sample experiments into a folder that
# mirrors content/ (experiments/<name>/...): the sounds (sox), the models,
# pictures and GIFs (labgen) and the copies the quiz sample carries. The
# build runs it into <build>/content-gen; a test runs it into a folder of
# its own and packs again, to hold that the same sources give the same
# bundle bytes.
#   cmake -DSOX=/usr/bin/sox -DLABGEN=build/default/tools/labgen -DOUT=DIR -P content/generate.cmake
foreach(var SOX LABGEN OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "generate.cmake needs -D${var}=...")
  endif()
endforeach()

# Every file is written anew: one that a former version wrote under another
# name (a model that was ".gltf") would otherwise be packed beside its new
# form.
file(REMOVE_RECURSE ${OUT}/experiments)

# name|sox synth arguments: short tones. "-D" (no dither) and "-R" (a fixed
# seed for anything random) make sox write the same samples on every run;
# by default it dithers with a new random seed when it reduces to 16 bits.
set(sounds
  "Sound/开关|synth 0.12 square 660 fade 0 0.12 0.04 vol 0.4"
  "Sound/放入|synth 0.25 sine 330:220 fade 0 0.25 0.08 vol 0.6"
  "Sound/叮|synth 0.6 sine 1320 fade 0 0.6 0.5 vol 0.5"
  "BlackBoard_Audio/讲解|synth 1.2 sine 440 sine 550 fade 0.05 1.2 0.3 vol 0.4"
  "Hint_Audio/提示|synth 0.4 sine 880 fade 0 0.4 0.2 vol 0.5"
  "YellowBoard_Audio/注意|synth 0.5 triangle 523 fade 0 0.5 0.2 vol 0.5")
set(circuit ${OUT}/experiments/simple_circuit)
foreach(entry IN LISTS sounds)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 args)
  separate_arguments(args UNIX_COMMAND "${args}")
  get_filename_component(dir ${circuit}/${name}.wav DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${SOX} -q -D -R -n -r 22050 -c 1 -b 16 ${circuit}/${name}.wav ${args}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "sox could not write ${name}.wav (${status})")
  endif()
endforeach()

execute_process(COMMAND ${LABGEN} --out ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "labgen failed (${status})")
endif()

# The quiz sample (circuit_quiz) asks about the same circuit: its bundle
# carries copies of the circuit's generated model and sounds.
foreach(name Model/SimpleCircuitModel.glb Sound/开关.wav Sound/放入.wav Sound/叮.wav Hint_Audio/提示.wav)
  get_filename_component(dir ${OUT}/experiments/circuit_quiz/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${circuit}/${name} ${OUT}/experiments/circuit_quiz/${name} ONLY_IF_DIFFERENT)
endforeach()
