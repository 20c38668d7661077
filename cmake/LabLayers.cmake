# The one table of the system's libraries, bottom to top (docs/ARCHITECTURE.md):
# each row is a folder under src/ and the folders it may include and link.
# Nothing may use a library that is not in its row; the platform layer
# (src/platform) is open to all of them. The layer check (tests: Layers.*,
# cmake/CheckLayers.cmake) reads this table.
set(LAB_LAYERS
  "session:"
  "bundles:session"
  "engine:session bundles"
  "net:session engine"
  "actions:session bundles engine"
  "media:session bundles engine"
  "views:session net"
  "plugins/interaction:session bundles engine actions views"
  "plugins/panels:session bundles engine net actions media views"
  "flows:session bundles engine net actions media views plugins/interaction plugins/panels"
  "app:session bundles engine net actions media views plugins/interaction plugins/panels flows"
)

# The folder of a system target (lab_plugins_panels -> plugins/panels), or
# "" for any other target.
function(lab_layer_of_target target out)
  set(folder "")
  foreach(row IN LISTS LAB_LAYERS)
    string(REGEX REPLACE ":.*" "" name "${row}")
    string(REPLACE "/" "_" flat "${name}")
    if(target STREQUAL "lab_${flat}")
      set(folder "${name}")
    endif()
  endforeach()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()
