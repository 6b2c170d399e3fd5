# The sound chip alone: sample generation as the audio callback asks for it.
target_link_libraries(${name} PRIVATE kestrix_sound)
