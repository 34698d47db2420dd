#!/usr/bin/perl
# Reads a Palm database with Palm::PDB (Debian libpalm-perl) and prints what
# it found, one fact a line, for the peer tests to compare:
#
#   name <name>
#   type <type>
#   creator <creator>
#   ctime <Unix seconds>
#   seed <unique-ID seed>
#   records <n>
#   record <i> size <bytes> id <unique ID> category <c>
#
# With an output folder as second argument it also writes record i's bytes
# to <folder>/record<i>.bin.
use strict;
use warnings;
use Palm::PDB;
use Palm::Raw;

my ($path, $folder) = @ARGV;
die "usage: read_pdb.pl FILE [FOLDER]\n" unless defined $path;

my $pdb = Palm::PDB->new;
$pdb->Load($path) or die "cannot load $path\n";

print "name $pdb->{name}\n";
print "type $pdb->{type}\n";
print "creator $pdb->{creator}\n";
print "ctime $pdb->{ctime}\n";
print "seed $pdb->{uniqueIDseed}\n";
my @records = @{$pdb->{records}};
print "records ", scalar(@records), "\n";
for my $i (0 .. $#records) {
  my $record = $records[$i];
  printf "record %d size %d id %d category %d\n", $i, length($record->{data}), $record->{id},
    $record->{category} // -1;
  if (defined $folder) {
    open(my $out, '>:raw', "$folder/record$i.bin") or die "cannot write $folder/record$i.bin\n";
    print $out $record->{data};
    close $out;
  }
}
