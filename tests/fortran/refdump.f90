! Reading the dump of csvd_refdump (tests/bindings/refdump.cpp): one case_t per matrix, the
! values as hex tokens (upper case), and the tallies of the checks.
module refdump
  use, intrinsic :: iso_fortran_env, only: int8, int64
  implicit none
  private
  public :: case_t, call_t, read_case, check, hex_of, bytes_of_hex, passed, failed, call_index

  integer, parameter :: token_len = 24

  type :: call_t
    character :: jobu = ' ', jobvt = ' '
    integer :: status = -1
    character(len=token_len), allocatable :: s(:), u(:), vh(:)
  end type call_t

  type :: case_t
    integer :: group = 0, m = 0, n = 0
    character(len=8) :: type = ''
    logical :: real = .false.
    character(len=token_len), allocatable :: a(:)
    type(call_t) :: calls(9)
  end type case_t

  integer :: passed = 0, failed = 0

contains

  ! The call of the dump for jobu and jobvt (N, S, A).
  integer function call_index(jobu, jobvt)
    character, intent(in) :: jobu, jobvt
    call_index = 3 * (index('NSA', jobu) - 1) + index('NSA', jobvt)
  end function call_index

  subroutine check(cond, what)
    logical, intent(in) :: cond
    character(len=*), intent(in) :: what
    if (cond) then
      passed = passed + 1
    else
      failed = failed + 1
      print '(a)', 'FAILED: '//what
    end if
  end subroutine check

  subroutine get_line(unit, line, ok)
    integer, intent(in) :: unit
    character(len=:), allocatable, intent(out) :: line
    logical, intent(out) :: ok
    character(len=4096) :: chunk
    integer :: size_read, stat
    line = ''
    ok = .false.
    do
      read (unit, '(a)', advance='no', size=size_read, iostat=stat) chunk
      line = line//chunk(1:size_read)
      if (is_iostat_eor(stat)) exit
      if (stat /= 0) return
    end do
    ok = .true.
  end subroutine get_line

  subroutine tokens(line, tag, list)
    character(len=*), intent(in) :: line
    character(len=*), intent(in) :: tag
    character(len=token_len), allocatable, intent(out) :: list(:)
    character(len=8) :: got
    integer :: count, i
    read (line, *) got, count
    if (got /= tag) error stop 'refdump: unexpected line '//line(1:min(len(line), 40))
    allocate (list(count))
    if (count > 0) read (line, *) got, count, list
    do i = 1, count
      list(i) = upper(list(i))
    end do
  end subroutine tokens

  ! The next case of the dump; done when there is none.
  subroutine read_case(unit, c, done)
    integer, intent(in) :: unit
    type(case_t), intent(out) :: c
    logical, intent(out) :: done
    character(len=:), allocatable :: line
    character(len=8) :: tag, field, jobu, jobvt
    integer :: i, status
    logical :: ok
    call get_line(unit, line, ok)
    done = .not. ok
    if (done) return
    read (line, *) tag, c%group, c%type, field, c%m, c%n
    c%real = field == 'real'
    call get_line(unit, line, ok)
    call tokens(line, 'a', c%a)
    do i = 1, 9
      call get_line(unit, line, ok)
      read (line, *) tag, jobu, jobvt, status
      c%calls(i)%jobu = jobu(1:1)
      c%calls(i)%jobvt = jobvt(1:1)
      c%calls(i)%status = status
      if (call_index(c%calls(i)%jobu, c%calls(i)%jobvt) /= i) error stop 'refdump: call order'
      call get_line(unit, line, ok)
      call tokens(line, 's', c%calls(i)%s)
      call get_line(unit, line, ok)
      call tokens(line, 'u', c%calls(i)%u)
      call get_line(unit, line, ok)
      call tokens(line, 'vh', c%calls(i)%vh)
    end do
    call get_line(unit, line, ok)
    if (line /= 'end') error stop 'refdump: no end'
  end subroutine read_case

  ! The first n bytes of a value's storage (little-endian), most significant first, in hex.
  function hex_of(bytes, n) result(h)
    integer(int8), intent(in) :: bytes(:)
    integer, intent(in) :: n
    character(len=2 * n) :: h
    integer :: i
    do i = 1, n
      write (h(2 * i - 1:2 * i), '(z2.2)') bytes(n + 1 - i)
    end do
  end function hex_of

  ! The storage (nstore bytes, little-endian) of the value whose significant bytes tok holds.
  function bytes_of_hex(tok, nstore) result(bytes)
    character(len=*), intent(in) :: tok
    integer, intent(in) :: nstore
    integer(int8) :: bytes(nstore)
    integer :: i, n, b
    n = len_trim(tok) / 2
    bytes = 0
    do i = 1, n
      read (tok(2 * (n - i) + 1:2 * (n - i) + 2), '(z2)') b
      bytes(i) = int(merge(b - 256, b, b > 127), int8)
    end do
  end function bytes_of_hex

  function upper(s) result(r)
    character(len=*), intent(in) :: s
    character(len=len(s)) :: r
    integer :: i
    r = s
    do i = 1, len(s)
      if (r(i:i) >= 'a' .and. r(i:i) <= 'z') r(i:i) = achar(iachar(r(i:i)) - 32)
    end do
  end function upper
end module refdump
