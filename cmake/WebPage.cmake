# Puts the page into the web folder on every build (so an edit of the page
# alone reaches it too), with the folder's address written into the link
# preview tags when one is given. Run as: cmake -DSOURCE=web -DSITE=site
# -DURL=address -P WebPage.cmake
file(READ ${SOURCE}/index.html page)
if(URL)
  string(REGEX REPLACE "/+$" "" URL "${URL}")
  string(APPEND URL "/")
  string(REPLACE "<meta property=\"og:image\" content=\"preview.png\">"
    "<meta property=\"og:url\" content=\"${URL}\">\n<meta property=\"og:image\" content=\"${URL}preview.png\">"
    page "${page}")
endif()
file(MAKE_DIRECTORY ${SITE})
file(WRITE ${SITE}/index.html.new "${page}")
file(COPY_FILE ${SITE}/index.html.new ${SITE}/index.html ONLY_IF_DIFFERENT)
file(REMOVE ${SITE}/index.html.new)
file(COPY_FILE ${SOURCE}/page.js ${SITE}/page.js ONLY_IF_DIFFERENT)
