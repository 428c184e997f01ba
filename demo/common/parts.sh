# Shell helpers of the parts' build.sh (sourced; they use TOOLS, WINE_RUN and winpath of
# scripts/demo.sh).

# paint_words FOLDER: one grey map FOLDER/<name>.pgm for each line "name|pixel height|text" of
# ./words.txt, the text drawn with the installed Gothic face by tools/textpaint.
paint_words() {
    local folder=$1 name height text
    mkdir -p "$folder"
    while IFS='|' read -r name height text; do
        [ -n "$name" ] || continue
        printf '%s\n' "$text" >"$folder/$name.txt"
        "$WINE_RUN" "$TOOLS/textpaint.exe" "$(winpath "$folder/$name.txt")" "$(winpath "$folder/$name.pgm")" "$height"
    done <./words.txt
}

# wag_of OUT FOLDER NAME...: the picture container OUT of FOLDER/NAME.png, one content each in
# order, with their alpha kept in the colour pictures.
wag_of() {
    local out=$1 folder=$2 picture args=()
    shift 2
    for picture in "$@"; do args+=(--png "$(winpath "$folder/$picture.png")" --keep-alpha); done
    "$WINE_RUN" "$TOOLS/arctool.exe" wag "$(winpath "$out")" "${args[@]}"
}
