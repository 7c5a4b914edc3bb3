# The rest of the static web folder beside the page and the program: the
# icon for the browser tab and the picture that link previews show. The
# preview is the contact sheet's first three columns (six effects, a page
# among them) framed at 1200 x 630, the size link previews ask for, without
# scaling a pixel; without ffmpeg the sheet goes in as it is.
find_program(SHOW386_FFMPEG ffmpeg)
set(SHOW386_SITE ${CMAKE_BINARY_DIR}/site)
set(SHOW386_SHEET ${CMAKE_SOURCE_DIR}/docs/contact-sheet.png)
if(SHOW386_FFMPEG)
  set(SHOW386_PREVIEW_COMMAND ${SHOW386_FFMPEG} -v error -y -i ${SHOW386_SHEET}
    -vf "crop=(iw-8)*3/5+8:ih:0:0,scale=w=min(iw\\,1200):h=min(ih\\,630):force_original_aspect_ratio=decrease,pad=1200:630:(ow-iw)/2:(oh-ih)/2:color=0x101418" -frames:v 1
    ${SHOW386_SITE}/preview.png)
else()
  set(SHOW386_PREVIEW_COMMAND ${CMAKE_COMMAND} -E copy ${SHOW386_SHEET} ${SHOW386_SITE}/preview.png)
endif()
add_custom_command(OUTPUT ${SHOW386_SITE}/preview.png ${SHOW386_SITE}/icon.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SHOW386_SITE}
  COMMAND ${SHOW386_PREVIEW_COMMAND}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/assets/icon-64.png ${SHOW386_SITE}/icon.png
  DEPENDS ${SHOW386_SHEET} ${CMAKE_SOURCE_DIR}/assets/icon-64.png
  VERBATIM)
add_custom_target(show386_site_pictures ALL DEPENDS ${SHOW386_SITE}/preview.png ${SHOW386_SITE}/icon.png)
