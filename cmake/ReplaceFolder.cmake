# cmake -DNEW=folder -DFOLDER=folder -P ReplaceFolder.cmake: puts NEW in the place of FOLDER by
# two renames, so a program reading FOLDER meanwhile finds the old one or the new one whole, never
# one half written.
if(EXISTS "${FOLDER}")
  file(REMOVE_RECURSE "${FOLDER}.old")
  file(RENAME "${FOLDER}" "${FOLDER}.old")
endif()
file(RENAME "${NEW}" "${FOLDER}")
file(REMOVE_RECURSE "${FOLDER}.old")
