# fish completion for tavrel: commands, their options, HotSync user names
# and, for pictures and documents, the files that can be given.

set -l commands convert inspect export hotsync

# The names of the HotSync users (the list's first line is its header).
function __tavrel_users
    tavrel hotsync users 2>/dev/null | tail -n +2 | cut -f2
end

# Folders, and files whose extension is one of the arguments, in any case.
function __tavrel_files
    set -l token (commandline -ct)
    for file in $token*
        if test -d $file
            echo $file/
        else if string match -qri -- '\.('(string join '|' $argv)')$' $file
            echo $file
        end
    end
end

complete -c tavrel -f
complete -c tavrel -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Show the help and exit'
complete -c tavrel -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the versions and exit'
complete -c tavrel -n "not __fish_seen_subcommand_from $commands" -a convert -d 'Convert pictures into drawing documents'
complete -c tavrel -n "not __fish_seen_subcommand_from $commands" -a inspect -d 'Show what drawing documents hold'
complete -c tavrel -n "not __fish_seen_subcommand_from $commands" -a export -d 'Write the pictures of drawing documents as PNG'
complete -c tavrel -n "not __fish_seen_subcommand_from $commands" -a hotsync -d 'HotSync users'

# convert
set -l convert "__fish_seen_subcommand_from convert"
complete -c tavrel -n $convert -a '(__tavrel_files jpg jpeg gif bmp png webp heic heif hif avif tif tiff jxl)'
complete -c tavrel -n $convert -s o -l output -r -F -d 'The document, or a folder for the documents'
complete -c tavrel -n $convert -l hotsync -x -a '(__tavrel_users)' -d 'Send the documents to this HotSync user'
complete -c tavrel -n $convert -l hotsync-index -x -d 'Send the documents to the HotSync user at this index'
complete -c tavrel -n $convert -s n -l name -x -d 'The name the handheld shows'
complete -c tavrel -n $convert -l preview -r -F -d 'Also write the stored 160 x 140 picture as PNG'
complete -c tavrel -n $convert -l thumbnail -r -F -d 'Also write the stored 40 x 40 thumbnail as PNG'
complete -c tavrel -n $convert -l crop -x -a 'centre top bottom left right attention' -d 'Which part of each picture the handheld shows (or X,Y,W,H)'
complete -c tavrel -n $convert -l fit -d 'Show the whole picture, on white'
complete -c tavrel -n $convert -l dither -d 'Dither the colours'
complete -c tavrel -n $convert -l colour -x -a 'fast exact' -d 'How a picture with a colour profile is turned into sRGB'
complete -c tavrel -n $convert -s j -l jobs -x -d 'Convert N pictures at once'
complete -c tavrel -n $convert -l memory-limit -x -d 'Hold at most MB megabytes of pictures at once'
complete -c tavrel -n $convert -s r -l recursive -d 'Convert every picture below a folder'
complete -c tavrel -n $convert -l no-clobber -d 'Leave a picture alone when one of its files exists'
complete -c tavrel -n $convert -l dry-run -d 'Only show what would be written'
complete -c tavrel -n $convert -l force -d 'Write OUTPUT even when named like a picture'
complete -c tavrel -n $convert -s q -l quiet -d 'Show neither progress nor summary'
complete -c tavrel -n $convert -s v -l verbose -d 'Show a line for each picture written'
complete -c tavrel -n $convert -s h -l help -d 'Show the help and exit'

# inspect
set -l inspect "__fish_seen_subcommand_from inspect"
complete -c tavrel -n $inspect -a '(__tavrel_files pdb)'
complete -c tavrel -n $inspect -l json -d 'Print JSON'
complete -c tavrel -n $inspect -s h -l help -d 'Show the help and exit'

# export
set -l export "__fish_seen_subcommand_from export"
complete -c tavrel -n $export -a '(__tavrel_files pdb)'
complete -c tavrel -n $export -s o -l output -r -F -d 'The PNG, or a folder for the PNGs'
complete -c tavrel -n $export -l thumbnail -d 'Write the 40 x 40 thumbnail instead'
complete -c tavrel -n $export -l no-layer -d 'Leave out the drawing layer'
complete -c tavrel -n $export -l force -d 'Write OUTPUT even when it does not end in .png'
complete -c tavrel -n $export -s h -l help -d 'Show the help and exit'

# hotsync users
complete -c tavrel -n "__fish_seen_subcommand_from hotsync; and not __fish_seen_subcommand_from users" -a users -d 'List the HotSync users'
complete -c tavrel -n "__fish_seen_subcommand_from users" -l json -d 'Print JSON'
complete -c tavrel -n "__fish_seen_subcommand_from users" -s h -l help -d 'Show the help and exit'
