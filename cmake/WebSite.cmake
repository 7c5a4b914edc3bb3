# The static web folder: the page, kept up to date on every build and given
# the folder's address for link previews when SHOW386_SITE_URL names it;
# the icon for the browser tab and the picture that link previews show. The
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

set(SHOW386_SITE_URL "" CACHE STRING
  "The address the web folder is served from, for link previews; empty keeps every name relative")
add_custom_target(show386_site_page ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/web -DSITE=${SHOW386_SITE} -DURL=${SHOW386_SITE_URL}
          -P ${CMAKE_SOURCE_DIR}/cmake/WebPage.cmake
  VERBATIM)
# After the program's own copy step, which copies the page as it is.
add_dependencies(show386_site_page show386_web)
