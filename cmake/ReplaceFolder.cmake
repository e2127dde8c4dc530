# cmake -DNEW=folder -DFOLDER=folder -P ReplaceFolder.cmake: puts NEW in the place of FOLDER by
# two renames, so a program reading FOLDER while NEW is written never finds one half written.
# Between the two renames there is no FOLDER at all, for that instant.
if(EXISTS "${FOLDER}")
  file(REMOVE_RECURSE "${FOLDER}.old")
  file(RENAME "${FOLDER}" "${FOLDER}.old")
endif()
file(RENAME "${NEW}" "${FOLDER}")
file(REMOVE_RECURSE "${FOLDER}.old")
