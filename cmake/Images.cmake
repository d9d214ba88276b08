# The program's images are drawn once, as SVG, and rendered at build time by librsvg
# (rsvg-convert) into every size that a DPI needs; ImageMagick only changes the format of
# what librsvg rendered.
find_program(GLINTBOX_RSVG rsvg-convert REQUIRED)
find_program(GLINTBOX_MAGICK convert REQUIRED)

# glint_render_images(OUT_RC <var> IMAGES <svg>... SIZES <n>...)
# Each image in each size becomes the resource "<NAME>_<size>" (RCDATA): size x size straight
# BGRA pixels, top row first, NAME being the file's name without extension in upper case.
# OUT_RC names a resource script that includes them all.
function(glint_render_images)
  cmake_parse_arguments(A "" "OUT_RC" "IMAGES;SIZES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/images)
  set(rc ${dir}/images.rc)
  set(lines "// Made by the build from the SVG images; do not edit.\n")
  set(outputs)
  foreach(svg ${A_IMAGES})
    get_filename_component(stem ${svg} NAME_WE)
    string(TOUPPER ${stem} name)
    foreach(size ${A_SIZES})
      set(png ${dir}/${stem}_${size}.png)
      set(raw ${dir}/${stem}_${size}.bgra)
      add_custom_command(OUTPUT ${raw}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${GLINTBOX_RSVG} -w ${size} -h ${size} ${svg} -o ${png}
        COMMAND ${GLINTBOX_MAGICK} ${png} -depth 8 BGRA:${raw}
        DEPENDS ${svg}
        VERBATIM)
      list(APPEND outputs ${raw})
      string(APPEND lines "${name}_${size} RCDATA \"${raw}\"\n")
    endforeach()
  endforeach()
  file(GENERATE OUTPUT ${rc} CONTENT "${lines}")
  set(${A_OUT_RC} ${rc} PARENT_SCOPE)
  set(GLINTBOX_IMAGE_FILES ${outputs} PARENT_SCOPE)
endfunction()

# glint_render_icon(<svg> <ico> SIZES <n>...): the icon file with one entry for each size.
function(glint_render_icon svg ico)
  cmake_parse_arguments(A "" "" "SIZES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/images)
  get_filename_component(stem ${svg} NAME_WE)
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${dir})
  set(pngs)
  foreach(size ${A_SIZES})
    set(png ${dir}/${stem}_icon_${size}.png)
    list(APPEND commands COMMAND ${GLINTBOX_RSVG} -w ${size} -h ${size} ${svg} -o ${png})
    list(APPEND pngs ${png})
  endforeach()
  add_custom_command(OUTPUT ${ico}
    ${commands}
    COMMAND ${GLINTBOX_MAGICK} ${pngs} ${ico}
    DEPENDS ${svg}
    VERBATIM)
endfunction()
