# cmake -DFROM=file -DTO=file -P CopyIfPresent.cmake: copies FROM to TO when FROM exists (and
# differs); a missing FROM copies nothing and is no error.
if(EXISTS "${FROM}")
  file(COPY_FILE "${FROM}" "${TO}" ONLY_IF_DIFFERENT)
endif()
